#include "main/dialogs.hpp"

#include <cmath>
#include <iterator>
#include <utility>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIcon>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPalette>
#include <QTranslator>
#include <QTreeView>

namespace vx::app {

namespace {

QString filter_text(const FileFilter& filter) {
    QStringList patterns;
    for (const QString& ext : filter.extensions) patterns << QStringLiteral("*.") + ext;
    return filter.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString folder_text(const std::optional<std::filesystem::path>& folder) {
    return folder ? QString::fromStdString(folder->string()) : QString();
}

QLocale russian() {
    QLocale locale(QLocale::Russian, QLocale::Russia);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// The size and date columns of Qt's file model follow the system's locale, not the program's, and its
// type of a folder is an English word Qt's translations lack: they are written here in Russian. The
// types of files already follow the program's locale.
class RussianFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        enum { Size = 1, Type = 2, Modified = 3 };
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || index.column() < Size || index.column() > Modified)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == Modified) return russian().toString(files->lastModified(source), QLocale::ShortFormat);
        if (!files->isDir(source))
            return index.column() == Size ? QVariant(data_size_text(files->size(source))) : QIdentityProxyModel::data(index, role);
        if (index.column() == Type) return QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment();
        return QIdentityProxyModel::data(index, role);
    }
};

// Qt's own dialog rather than the platform's, except on Windows, where the system's dialog stays.
void use_own_dialog(QFileDialog& dialog) {
#ifdef _WIN32
    (void)dialog;
#else
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new RussianFileColumns(&dialog));
    // The size, type and date of a file read whole, the name taking what is left.
    dialog.resize(900, 560);
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
#endif
}

// The style's green and red marks on "Открыть", "Отмена", "Да" and "Нет" belong to its light dialogs.
void plain_buttons(QDialogButtonBox& box) {
    for (QAbstractButton* b : box.buttons()) b->setIcon(QIcon());
}

// While a file dialog is open, the boxes it opens itself (the replace question) lose those marks too.
class PlainBoxesWhileOpen : public QObject {
public:
    PlainBoxesWhileOpen() { QCoreApplication::instance()->installEventFilter(this); }
    ~PlainBoxesWhileOpen() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                for (QDialogButtonBox* buttons : box->findChildren<QDialogButtonBox*>()) plain_buttons(*buttons);
        return false;
    }
};

std::optional<std::filesystem::path> chosen_path(QFileDialog& dialog) {
    // The buttons exist once the mode is set.
    for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>()) plain_buttons(*box);
    const PlainBoxesWhileOpen plain_boxes;
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(files.front().toStdString());
}

std::optional<std::filesystem::path> open_file(const OpenFileRequest& request) {
    QFileDialog dialog(nullptr, request.title, folder_text(request.start_folder), filter_text(request.filter));
    use_own_dialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return chosen_path(dialog);
}

// Qt's save dialog asks whether to replace an existing file inside its accept: a refused path is told
// before that, so the user never answers a question whose "Да" would be refused anyway.
class RefusingSaveDialog : public QFileDialog {
public:
    explicit RefusingSaveDialog(const SaveFileRequest& request)
        : QFileDialog(nullptr, request.title, folder_text(request.start_folder), filter_text(request.filter)),
          refusal_(request.refusal) {}
    void accept() override {
        const QStringList files = selectedFiles();
        if (refusal_ && !files.isEmpty() && !files.front().isEmpty() && !QFileInfo(files.front()).isDir()) {
            const QString refused = refusal_(std::filesystem::path(files.front().toStdString()));
            if (!refused.isEmpty()) {
                QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Сохранение проекта"), refused, QMessageBox::Ok, this);
                follow_window_theme(box);
                box.exec();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    std::function<QString(const std::filesystem::path&)> refusal_;
};

std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) {
    RefusingSaveDialog dialog(request);
    use_own_dialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.default_suffix.isEmpty()) dialog.setDefaultSuffix(request.default_suffix);
    if (!request.proposed_name.isEmpty()) dialog.selectFile(request.proposed_name);
    return chosen_path(dialog);
}

std::optional<std::filesystem::path> pick_folder(const QString& title,
                                                 const std::optional<std::filesystem::path>& start) {
    QFileDialog dialog(nullptr, title, folder_text(start));
    use_own_dialog(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    return chosen_path(dialog);
}

bool ask_yes_no(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    follow_window_theme(box);
    return box.exec() == QMessageBox::Yes;
}

// The window's colours (VxPalette): panel, surface, hover, border, muted and text.
QPalette window_palette() {
    const QColor panel(0x29, 0x29, 0x29), surface(0x38, 0x38, 0x38), hover(0x48, 0x48, 0x48);
    const QColor border(0x41, 0x41, 0x41), muted(0xBB, 0xBB, 0xBB), text(0xF1, 0xF1, 0xF1);
    const QColor selected(0x56, 0x56, 0x56), dimmed(0x8A, 0x8A, 0x8A);
    QPalette p(surface, panel);
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = g == QPalette::Disabled;
        p.setColor(g, QPalette::Window, panel);
        p.setColor(g, QPalette::WindowText, off ? dimmed : text);
        p.setColor(g, QPalette::Base, surface);
        p.setColor(g, QPalette::AlternateBase, panel);
        p.setColor(g, QPalette::Text, off ? dimmed : text);
        p.setColor(g, QPalette::Button, surface);
        p.setColor(g, QPalette::ButtonText, off ? dimmed : text);
        p.setColor(g, QPalette::BrightText, text);
        p.setColor(g, QPalette::Highlight, selected);
        p.setColor(g, QPalette::HighlightedText, text);
        p.setColor(g, QPalette::Light, hover);
        p.setColor(g, QPalette::Midlight, surface);
        p.setColor(g, QPalette::Mid, border);
        p.setColor(g, QPalette::Dark, border);
        p.setColor(g, QPalette::Shadow, QColor(0x10, 0x10, 0x10));
        p.setColor(g, QPalette::ToolTipBase, surface);
        p.setColor(g, QPalette::ToolTipText, text);
        p.setColor(g, QPalette::PlaceholderText, muted);
    }
    return p;
}

}  // namespace

QString data_size_text(qint64 bytes) {
    if (bytes < 1024) {
        const qint64 n = bytes < 0 ? 0 : bytes;
        const bool few = n % 10 >= 2 && n % 10 <= 4 && (n % 100 < 12 || n % 100 > 14);
        return QString::number(n) + (few ? QStringLiteral(" байта") : QStringLiteral(" байт"));
    }
    static const char* const units[] = {"КБ", "МБ", "ГБ", "ТБ", "ПБ", "ЭБ"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Rounded to tenths first, so 1023.96 KB reads "1,0 МБ", not "1024,0 КБ".
    while (std::round(value * 10.0) >= 10240.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return russian().toString(value, 'f', 1) + QLatin1Char(' ') + QString::fromUtf8(units[unit]);
}

void prepare_dialogs() {
    static bool prepared = false;
    if (prepared || !QCoreApplication::instance()) return;
    prepared = true;
    // The interface is Russian whatever the system language: so are the words of Qt's own dialogs, and
    // the names of file types they look up by the program's locale. Numbers never go through it.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* catalogue : {"qtbase_ru", "qtdeclarative_ru"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(catalogue), folder)) QCoreApplication::installTranslator(translator);
        else delete translator;
    }
    // Every widget, the boxes Qt opens by itself included (the replace question of the save dialog);
    // the application's own palette, which the Quick window follows, stays as it is.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setPalette(window_palette(), "QWidget");
}

void follow_window_theme(QMessageBox& box) {
    box.setPalette(window_palette());
    box.setIcon(QMessageBox::NoIcon);
    // The box's own words, also where Qt's Russian translation is not installed.
    const std::pair<QMessageBox::StandardButton, const char*> words[] = {
        {QMessageBox::Yes, "Да"}, {QMessageBox::No, "Нет"}, {QMessageBox::Ok, "ОК"}};
    for (const auto& [which, word] : words) {
        if (QAbstractButton* b = box.button(which)) {
            b->setText(QString::fromUtf8(word));
            b->setIcon(QIcon());  // the style's green and red dots belong to its light boxes
        }
    }
}

Dialogs native_dialogs() {
    return Dialogs{open_file, save_file, pick_folder, ask_yes_no};
}

}  // namespace vx::app
