// Two editors on one project, through real X input (xdotool): the other one doubles the objects and
// saves, then this window, its copy unchanged, presses Ctrl+S. It asks first, in its dark Russian box,
// and writes nothing until answered: "Нет" keeps the other version and marks the tab unsaved, so closing
// it asks; "Да" replaces the file. Screenshots are written for people to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "main/main.hpp"
#include "main/tabs.hpp"
#include "project/project.hpp"
#include "x11_input.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;
namespace fs = std::filesystem;

namespace {

std::size_t objects_in(const fs::path& file) {
    auto scene = project::load(file);
    EXPECT_TRUE(scene.ok());
    return scene.ok() ? scene->objects().size() : 0;
}

// What the question showed, and how it was answered.
struct Asked {
    QString title, text;
    QStringList buttons;
    double mean_grey = 255;
    std::size_t objects_while_open = 0;  // in the file while the question was open
};

class SaveConflict : public RealInputEditor {
protected:
    void SetUp() override {
        RealInputEditor::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dialogs->real_questions = true;
        file = editor->state.current_path->value();
    }

    // The other editor: it read the project, doubled its objects and saved.
    void other_window_doubles_and_saves() {
        auto theirs = project::load(file);
        ASSERT_TRUE(theirs.ok());
        const std::vector<Object> objects = theirs->objects();
        for (const Object& o : objects)
            ASSERT_TRUE(theirs->apply(cmd::AddObject{o.name + " 2", o.primitive, o.transform, o.color, o.is_hole}).ok());
        ASSERT_TRUE(project::save(file, *theirs).ok());
    }

    // Ctrl+S; the question that follows is read, pictured and answered with the pointer.
    Asked save_and_answer(bool yes, const char* shot) {
        Asked asked;
        bool answered = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (answered || !box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
            answered = true;
            asked.title = box->windowTitle();
            asked.text = box->text();
            for (QAbstractButton* b : box->buttons()) asked.buttons << QString(b->text()).remove(QLatin1Char('&'));
            asked.objects_while_open = objects_in(file);
            const QImage drawn = box->grab().toImage();
            pictures.keep(QString::fromLatin1(shot), drawn);
            long long grey = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x) grey += qGray(drawn.pixel(x, y));
            asked.mean_grey = double(grey) / (double(drawn.width()) * drawn.height());
            QAbstractButton* pick = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
            ASSERT_NE(pick, nullptr);
            const QPoint at = pick->mapToGlobal(pick->rect().center());
            run(xdotool(), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                            QStringLiteral("click"), QStringLiteral("1")});
        });
        watch.start(30);
        focus_window();
        ctrl(kKeyS);
        EXPECT_TRUE(wait_for([&] { return answered && !QApplication::activeModalWidget(); }))
            << "no question was asked, or it was never closed";
        watch.stop();
        std::printf("asked \"%s\" / \"%s\" [%s], mean grey %.1f\n", asked.title.toStdString().c_str(),
                    asked.text.toStdString().c_str(), asked.buttons.join(", ").toStdString().c_str(), asked.mean_grey);
        return asked;
    }

    bool tab_marked() {
        QQuickItem* title = named(QStringLiteral("tabTitle"));
        return title && title->property("text").toString().endsWith(QStringLiteral(" *"));
    }

    fs::path file;
};

TEST_F(SaveConflict, TheSecondWindowsSaveAsksAndEachAnswerDoesWhatItSays) {
    add_cubes(2);
    ctrl(kKeyS);
    ASSERT_TRUE(wait_for([&] { return !app().get_unsaved(); }));
    ASSERT_EQ(objects_in(file), 2u);
    settle(window());
    EXPECT_FALSE(tab_marked());

    other_window_doubles_and_saves();
    ASSERT_EQ(objects_in(file), 4u);

    // "Нет": the other window's four stay; this tab is unsaved now, and closing it asks.
    const Asked no = save_and_answer(false, "save_conflict_question.png");
    EXPECT_EQ(no.title, QStringLiteral("Файл изменён на диске"));
    EXPECT_TRUE(no.text.contains(QStringLiteral("«Раскладка.vxn»"))) << no.text.toStdString();
    EXPECT_EQ(no.buttons.size(), 2);
    EXPECT_TRUE(no.buttons.contains(QStringLiteral("Да")) && no.buttons.contains(QStringLiteral("Нет")));
    EXPECT_LT(no.mean_grey, 80) << "the question is light";
    EXPECT_EQ(no.objects_while_open, 4u) << "written before the answer";
    EXPECT_EQ(objects_in(file), 4u) << "«Нет» replaced the other window's version";
    EXPECT_TRUE(app().get_unsaved());
    settle(window());
    EXPECT_TRUE(tab_marked()) << "the tab lost its unsaved mark";
    EXPECT_EQ(count(), 2u);
    shot("save_conflict_kept_other_version.png");
    // Closing the tab asks (answered No by the script here, so the tab stays).
    dialogs->real_questions = false;
    app().invoke_close_tab(path_text(file));
    dialogs->real_questions = true;
    ASSERT_EQ(dialogs->questions.size(), 2u);
    EXPECT_EQ(dialogs->questions.back().first, QStringLiteral("Несохранённые изменения"));
    ASSERT_EQ(editor->state.tabs->size(), 1u);

    // "Да": this window's two replace the four, and the mark goes.
    const Asked yes = save_and_answer(true, "save_conflict_question_again.png");
    EXPECT_EQ(yes.title, QStringLiteral("Файл изменён на диске"));
    EXPECT_EQ(yes.objects_while_open, 4u);
    EXPECT_EQ(objects_in(file), 2u);
    EXPECT_FALSE(app().get_unsaved());
    settle(window());
    EXPECT_FALSE(tab_marked());
    EXPECT_EQ(app().get_status_text(), QStringLiteral("Проект сохранён"));

    // Its own file again: the next save asks nothing.
    add_cubes(1);
    ctrl(kKeyS);
    ASSERT_TRUE(wait_for([&] { return !app().get_unsaved(); }));
    EXPECT_EQ(objects_in(file), 3u);
    EXPECT_EQ(dialogs->questions.size(), 3u);
}

}  // namespace

int main(int argc, char** argv) { return run_real_input_tests(argc, argv); }
