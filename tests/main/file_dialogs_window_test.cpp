// The file dialogs as a user meets them, opened and cancelled with real X input (xdotool): open, save as,
// STL import and export from the File menu, and the folder picker of the new-project page, each Qt's
// own dialog in the window's dark colours, every word of it Russian: labels, buttons and their tips,
// column headers, and the size, type and date of the files it lists. Screenshots are written for people
// to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>

#include "main/main.hpp"
#include "main/tabs.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

// Latin words a Russian dialog may still show: format names and the program's own name.
bool latin_allowed(const QString& word) {
    static const QStringList allowed{"STL", "ZIP", "Vexorin", "vxn", "stl", "Esc"};
    return allowed.contains(word);
}
// The Latin words of two letters or more in a text that are not allowed.
QStringList foreign_words(const QString& text) {
    QStringList out;
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    for (auto it = latin.globalMatch(text); it.hasNext();) {
        const QString word = it.next().captured();
        if (!latin_allowed(word)) out << word;
    }
    return out;
}

// What a dialog showed: its own words, the texts of its file rows, and its look.
struct Seen {
    QString title;
    QStringList words;    // labels, buttons, tips and headers
    QStringList headers;  // of the detail view
    QStringList row;      // size, type and date of the listed file
    double mean_grey = 255;
    int light_pixels = 0;
};

class FileDialogs : public RealInputEditor {
protected:
    void SetUp() override {
        RealInputEditor::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The STL dialogs start where the program was started: here, beside a part to import.
        std::ofstream(projects_dir() / "Деталь.stl")
            << "solid d\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
               "endfacet\nendsolid d\n";
        old_dir_ = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(projects_dir().string())));
        add_cubes(1);  // a body to export
        dialogs->real_files = true;
    }
    void TearDown() override {
        if (!old_dir_.isEmpty()) QDir::setCurrent(old_dir_);
        RealInputEditor::TearDown();
    }

    // Opens the File menu and picks an entry, by their titles, with the pointer.
    void choose(const QString& entry) {
        auto titled = [&](const char* cls, const QString& text) {
            std::vector<QQuickItem*> out;
            std::function<void(QQuickItem*)> walk = [&](QQuickItem* it) {
                if (it->isVisible() && it->inherits(cls) && it->property("text").toString() == text) out.push_back(it);
                for (QQuickItem* c : it->childItems()) walk(c);
            };
            walk(window().contentItem());  // the menus' popups lie in its overlay
            return out;
        };
        const auto menus = titled("QQuickMenuBarItem", QStringLiteral("Файл"));
        ASSERT_EQ(menus.size(), 1u);
        click(menus.front());
        std::vector<QQuickItem*> entries;
        ASSERT_TRUE(wait_for([&] {
            entries = titled("QQuickMenuItem", entry);
            return !entries.empty() && entries.front()->width() > 0;
        })) << "no entry " << entry.toStdString();
        settle(window());
        click(entries.front());
    }

    // Runs `open` (which shows a dialog and returns once it is closed); meanwhile reads the dialog once it
    // lists `file`, saves its picture as `shot` and presses its Cancel button with the pointer.
    Seen look_at_dialog(const std::function<void()>& open, const QString& file, const char* shot) {
        Seen seen;
        bool done = false;
        QElapsedTimer since;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || !dialog->windowHandle() || !dialog->windowHandle()->isExposed())
                return;
            if (!since.isValid()) since.start();
            if (since.elapsed() > 20000) {  // never listed: close it, so the test fails rather than hangs
                watch.stop();
                ADD_FAILURE() << "the dialog never listed " << file.toStdString();
                dialog->reject();
                return;
            }
            if (!read(*dialog, file, seen)) return;
            watch.stop();
            const QImage drawn = dialog->grab().toImage();
            pictures.keep(QString::fromLatin1(shot), drawn);
            long long grey = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const int g = qGray(drawn.pixel(x, y));
                    grey += g;
                    seen.light_pixels += g > 200;
                }
            }
            seen.mean_grey = double(grey) / (double(drawn.width()) * drawn.height());
            QAbstractButton* cancel = nullptr;
            for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
                if (QAbstractButton* b = box->button(QDialogButtonBox::Cancel)) cancel = b;
            ASSERT_NE(cancel, nullptr);
            const QPoint at = cancel->mapToGlobal(cancel->rect().center());
            run(xdotool(), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                            QStringLiteral("click"), QStringLiteral("1")});
            done = true;
        });
        watch.start(30);
        open();
        EXPECT_TRUE(wait_for([&] { return done && !QApplication::activeModalWidget(); }))
            << "no dialog was shown, or it was never closed";
        watch.stop();
        return seen;
    }

    // The dialog's words once its view lists `file` with its size, type and date; false until then.
    static bool read(QFileDialog& dialog, const QString& file, Seen& seen) {
        QTreeView* view = nullptr;
        for (QTreeView* v : dialog.findChildren<QTreeView*>())
            if (v->isVisible()) view = v;
        if (!view || !view->model()) return false;
        const QAbstractItemModel* m = view->model();
        const QModelIndex root = view->rootIndex();
        QStringList row;
        for (int r = 0; r < m->rowCount(root); ++r) {
            if (m->index(r, 0, root).data().toString() != file) continue;
            for (int c = 1; c < m->columnCount(root); ++c) row << m->index(r, c, root).data().toString();
        }
        // A folder's size stays empty; a file's type and date come once the model has looked at it.
        if (row.size() < 3 || row[1].isEmpty() || row[2].isEmpty()) return false;
        seen = Seen{};
        seen.title = dialog.windowTitle();
        seen.row = row;
        for (int c = 0; c < m->columnCount(root); ++c) seen.headers << m->headerData(c, Qt::Horizontal).toString();
        for (QLabel* l : dialog.findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) seen.words << QString(l->text()).remove(QLatin1Char('&'));
        for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>()) {
            if (!b->isVisible()) continue;
            if (!b->text().isEmpty()) seen.words << QString(b->text()).remove(QLatin1Char('&'));
            if (!b->toolTip().isEmpty()) seen.words << b->toolTip();
        }
        seen.words << seen.headers;
        return true;
    }

    // Everything a dialog showed is Russian, on a dark ground.
    void expect_russian_and_dark(const Seen& seen, const QRegularExpression& size) {
        std::printf("\"%s\": %lld words, row [%s], mean grey %.1f, light %d\n", seen.title.toStdString().c_str(),
                    static_cast<long long>(seen.words.size()), seen.row.join(" | ").toStdString().c_str(),
                    seen.mean_grey, seen.light_pixels);
        EXPECT_TRUE(foreign_words(seen.title).isEmpty()) << seen.title.toStdString();
        for (const QString& w : seen.words + seen.row)
            EXPECT_TRUE(foreign_words(w).isEmpty()) << "\"" << w.toStdString() << "\": "
                                                    << foreign_words(w).join(' ').toStdString();
        EXPECT_EQ(seen.headers, (QStringList{"Имя", "Размер", "Тип", "Дата изменения"}));
        ASSERT_EQ(seen.row.size(), 3);
        EXPECT_TRUE(size.match(seen.row[0]).hasMatch()) << seen.row[0].toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$")).match(seen.row[2]).hasMatch())
            << seen.row[2].toStdString();
        EXPECT_LT(seen.mean_grey, 80) << "the dialog is light";
        EXPECT_GT(seen.light_pixels, 200) << "no light text on it";
    }

private:
    QString old_dir_;
};

}  // namespace

// The four file dialogs of the File menu, each opened with the pointer and cancelled with it.
TEST_F(FileDialogs, OpenSaveImportAndExportAreDarkAndRussian) {
    const QRegularExpression bytes(QStringLiteral("^\\d+ байт(а)?$"));
    struct Case {
        const char* entry;
        const char* file;  // listed in the dialog's folder
        const char* type;  // its type column
        const char* shot;
    };
    const std::vector<Case> cases = {
        {"Открыть", "Раскладка.vxn", "Архив ZIP", "file_dialog_open.png"},
        {"Сохранить как…", "Раскладка.vxn", "Архив ZIP", "file_dialog_save_as.png"},
        {"Импорт STL…", "Деталь.stl", "3D-модель STL", "file_dialog_import.png"},
        {"Экспорт STL…", "Деталь.stl", "3D-модель STL", "file_dialog_export.png"},
    };
    const Scene before = scene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const Seen seen = look_at_dialog([&] { choose(QString::fromUtf8(c.entry)); }, QString::fromUtf8(c.file), c.shot);
        expect_russian_and_dark(seen, bytes);
        if (seen.row.size() == 3) EXPECT_EQ(seen.row[1], QString::fromUtf8(c.type));
        park_pointer();
    }
    EXPECT_EQ(dialogs->open_requests.size(), 2u);
    EXPECT_EQ(dialogs->save_requests.size(), 2u);
    EXPECT_EQ(scene().objects().size(), before.objects().size()) << "a cancelled dialog changed the scene";
    EXPECT_EQ(editor->state.tabs->size(), 1u);
}

// The folder picker of the new-project page, from its "…" button.
TEST_F(FileDialogs, TheProjectFolderPickerIsDarkAndRussian) {
    QDir(QString::fromStdString(projects_dir().string())).mkdir(QStringLiteral("Чертежи"));
    click(named(QStringLiteral("homeButton")));
    click(named(QStringLiteral("newProjectButton")));
    ASSERT_TRUE(wait_for([&] { return app().get_new_project_visible(); }));
    settle(window());
    const Seen seen = look_at_dialog([&] { click(named(QStringLiteral("chooseFolderButton"))); },
                                     QStringLiteral("Чертежи"), "file_dialog_folder.png");
    // A folder has no size: its row reads an empty size, "Папка" and its date.
    expect_russian_and_dark(seen, QRegularExpression(QStringLiteral("^$")));
    if (seen.row.size() == 3) EXPECT_EQ(seen.row[1], QStringLiteral("Папка"));
    EXPECT_EQ(dialogs->folder_requests.size(), 1u);
    EXPECT_TRUE(app().get_new_project_visible()) << "cancelling the picker leaves the page";
}

// "Сохранить" onto the project's own file asks before replacing it: that question is dark and Russian
// too, its buttons without the light style's marks, and "Нет" with the pointer writes nothing and goes
// back to the dialog.
TEST_F(FileDialogs, TheReplaceQuestionOfSaveAsIsDarkAndRussian) {
    dialogs->real_questions = true;  // whichever asks, the dialog or the program, shows a real box
    const std::filesystem::path file = editor->state.current_path->value();
    const auto written = std::filesystem::last_write_time(file);
    enum Stage { Listing, Asked, BackInTheDialog, Done } stage = Listing;
    QString question, title;
    QStringList words;
    double mean_grey = 255;
    int light = 0;
    auto press_at = [](QWidget* w) {
        const QPoint at = w->mapToGlobal(w->rect().center());
        run(xdotool(), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->windowHandle() || !modal->windowHandle()->isExposed()) return;
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (stage == Listing && dialog) {
            Seen seen;
            if (!read(*dialog, QStringLiteral("Раскладка.vxn"), seen)) return;
            for (QDialogButtonBox* b : dialog->findChildren<QDialogButtonBox*>())
                if (QPushButton* save = b->button(QDialogButtonBox::Save)) press_at(save);
            stage = Asked;
        } else if (stage == Asked && box) {
            title = box->windowTitle();
            question = box->text();
            for (QAbstractButton* b : box->buttons()) {
                words << QString(b->text()).remove(QLatin1Char('&'));
                EXPECT_TRUE(b->icon().isNull()) << "the light style's mark on " << b->text().toStdString();
            }
            const QImage drawn = box->grab().toImage();
            pictures.keep(QStringLiteral("file_dialog_replace_question.png"), drawn);
            long long grey = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) {
                    const int g = qGray(drawn.pixel(x, y));
                    grey += g;
                    light += g > 200;
                }
            mean_grey = double(grey) / (double(drawn.width()) * drawn.height());
            QAbstractButton* no = box->button(QMessageBox::No);
            ASSERT_NE(no, nullptr);
            press_at(no);
            stage = BackInTheDialog;
        } else if (stage == BackInTheDialog && dialog) {
            for (QDialogButtonBox* b : dialog->findChildren<QDialogButtonBox*>())
                if (QPushButton* cancel = b->button(QDialogButtonBox::Cancel)) press_at(cancel);
            stage = Done;
        }
    });
    watch.start(30);
    choose(QStringLiteral("Сохранить как…"));
    EXPECT_TRUE(wait_for([&] { return stage == Done && !QApplication::activeModalWidget(); }))
        << "stopped at stage " << int(stage);
    watch.stop();
    std::printf("replace question \"%s\" / \"%s\" [%s], mean grey %.1f, light %d\n", title.toStdString().c_str(),
                question.toStdString().c_str(), words.join(", ").toStdString().c_str(), mean_grey, light);
    EXPECT_TRUE(question.contains(QStringLiteral("Раскладка.vxn"))) << question.toStdString();
    for (const QString& w : QStringList{title, question} + words)
        EXPECT_TRUE(foreign_words(w).isEmpty()) << "\"" << w.toStdString() << "\"";
    words.sort();
    EXPECT_EQ(words, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
    EXPECT_LT(mean_grey, 80) << "the question is light";
    EXPECT_GT(light, 50) << "no light text on it";
    EXPECT_EQ(std::filesystem::last_write_time(file), written) << "«Нет» wrote the project";
}

// "Сохранить как…" onto the file of another open tab: the pointer picks that file in the dialog and
// presses "Сохранить"; the dialog says at once, in a dark box, that the project is open in another tab,
// never asks whether to replace the file, stays open for another name, and nothing is written.
TEST_F(FileDialogs, SaveAsOntoAnotherTabsFileIsRefusedBeforeTheReplaceQuestion) {
    const std::filesystem::path other = editor->state.current_path->value();  // "Раскладка.vxn"
    app().invoke_begin_new_project();
    app().set_project_name(QStringLiteral("Эскиз"));
    app().invoke_create_project();
    ASSERT_EQ(editor->state.tabs->size(), 2u) << app().get_project_status().toStdString();
    const std::filesystem::path own = editor->state.current_path->value();
    add_cubes(2);
    settle(window());
    const auto other_written = std::filesystem::last_write_time(other);
    const auto own_written = std::filesystem::last_write_time(own);

    enum Stage { Listing, Picked, Told, BackInTheDialog, Done } stage = Listing;
    QStringList boxes;  // the texts of every box shown over the dialog
    QString chosen_name;
    double mean_grey = 255;
    auto press_at = [](const QPoint& at) {
        run(xdotool(), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                        QStringLiteral("click"), QStringLiteral("1")});
    };
    auto centre = [](QWidget* w) { return w->mapToGlobal(w->rect().center()); };
    auto save_button = [](QFileDialog& dialog) -> QPushButton* {
        for (QDialogButtonBox* b : dialog.findChildren<QDialogButtonBox*>())
            if (QPushButton* save = b->button(QDialogButtonBox::Save)) return save;
        return nullptr;
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || !modal->windowHandle() || !modal->windowHandle()->isExposed()) return;
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && !boxes.contains(box->text())) boxes << box->text();
        if (stage == Listing && dialog) {
            Seen seen;
            if (!read(*dialog, QStringLiteral("Раскладка.vxn"), seen)) return;
            // The other tab's file, clicked in the list.
            for (QTreeView* view : dialog->findChildren<QTreeView*>()) {
                if (!view->isVisible() || !view->model()) continue;
                const QAbstractItemModel* m = view->model();
                for (int r = 0; r < m->rowCount(view->rootIndex()); ++r) {
                    const QModelIndex at = m->index(r, 0, view->rootIndex());
                    if (at.data().toString() != QStringLiteral("Раскладка.vxn")) continue;
                    press_at(view->viewport()->mapToGlobal(view->visualRect(at).center()));
                    stage = Picked;
                }
            }
            ASSERT_EQ(stage, Picked) << "the other tab's file is not listed";
        } else if (stage == Picked && dialog) {
            if (dialog->selectedFiles().value(0).endsWith(QStringLiteral("/Раскладка.vxn"))) {
                chosen_name = dialog->selectedFiles().value(0);
                QPushButton* save = save_button(*dialog);
                ASSERT_NE(save, nullptr);
                press_at(centre(save));
                stage = Told;
            }
        } else if (stage == Told && box) {
            const QImage drawn = box->grab().toImage();
            pictures.keep(QStringLiteral("file_dialog_save_as_held_by_another_tab.png"), drawn);
            long long grey = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) grey += qGray(drawn.pixel(x, y));
            mean_grey = double(grey) / (double(drawn.width()) * drawn.height());
            // The replace question, were it asked, is answered "Нет", so that the test fails rather than hangs.
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            QAbstractButton* no = box->button(QMessageBox::No);
            if (ok) EXPECT_EQ(ok->text(), QStringLiteral("ОК"));
            ASSERT_TRUE(ok || no);
            press_at(centre(ok ? ok : no));
            stage = BackInTheDialog;
        } else if (stage == BackInTheDialog && dialog) {
            for (QDialogButtonBox* b : dialog->findChildren<QDialogButtonBox*>())
                if (QPushButton* cancel = b->button(QDialogButtonBox::Cancel)) press_at(centre(cancel));
            stage = Done;
        }
    });
    watch.start(30);
    choose(QStringLiteral("Сохранить как…"));
    EXPECT_TRUE(wait_for([&] { return stage == Done && !QApplication::activeModalWidget(); }))
        << "stopped at stage " << int(stage) << ", boxes: " << boxes.join(" / ").toStdString();
    watch.stop();
    std::printf("chose %s; boxes [%s], mean grey %.1f\n", chosen_name.toStdString().c_str(),
                boxes.join(" / ").toStdString().c_str(), mean_grey);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Проект уже открыт в другой вкладке")}) << "a moot replace question";
    EXPECT_LT(mean_grey, 80) << "the refusal is light";
    EXPECT_EQ(std::filesystem::last_write_time(other), other_written) << "the other tab's file was written";
    EXPECT_EQ(std::filesystem::last_write_time(own), own_written);
    EXPECT_EQ(editor->state.current_path->value(), own);
    EXPECT_TRUE(app().get_unsaved()) << "nothing was saved";
    EXPECT_EQ(editor->state.tabs->size(), 2u);
}

int main(int argc, char** argv) { return run_real_input_tests(argc, argv); }
