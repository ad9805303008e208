// Native dialogs behind one small interface, so handlers run with a scripted fake in tests.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

class QMessageBox;

namespace vx::app {

struct FileFilter {
    QString label;          // "Проект Vexorin"
    QStringList extensions;  // without the dot: {"vxn"}
};

struct OpenFileRequest {
    QString title;  // empty: the platform's own
    FileFilter filter;
    std::optional<std::filesystem::path> start_folder;
};

struct SaveFileRequest {
    QString title;
    FileFilter filter;
    std::optional<std::filesystem::path> start_folder;
    QString proposed_name;  // file name only
    // Added by the dialog when the typed name has no extension, so an existing file is confirmed
    // by the dialog's overwrite question before it is chosen.
    QString default_suffix;
    // When set, a chosen path it answers with a text is refused at the dialog's accept, before the
    // dialog asks whether to replace an existing file: the text is shown and the dialog stays open.
    // The caller checks again after the dialog, where the platform's own dialog cannot ask it.
    std::function<QString(const std::filesystem::path&)> refusal;
};

// Every call is modal on the UI thread (a nested event loop runs while it is open).
struct Dialogs {
    std::function<std::optional<std::filesystem::path>(const OpenFileRequest&)> open_file;
    std::function<std::optional<std::filesystem::path>(const SaveFileRequest&)> save_file;
    std::function<std::optional<std::filesystem::path>(const QString& title,
                                                       const std::optional<std::filesystem::path>& start)>
        pick_folder;
    // Only Yes counts as consent.
    std::function<bool(const QString& title, const QString& text)> ask_yes_no;
};

// The Qt implementation: file dialogs, folder picker and message boxes without an owner window. Off
// Windows the file dialogs are Qt's own, in the window's colours and language (see prepare_dialogs).
Dialogs native_dialogs();

// Qt's own dialogs and boxes speak Russian in the window's dark colours: Qt's Russian translations,
// Russian names of file types, the window's palette for every widget (the Quick window keeps its own).
// Once the application object exists; later calls do nothing.
void prepare_dialogs();

// A file's size as the file dialogs show it: "1 байт", "3 байта", "1,5 КБ".
QString data_size_text(qint64 bytes);

// A message box in the window's own dark colours, whatever the system's scheme, with its buttons in
// Russian and no icons (the style's are drawn for a light box).
void follow_window_theme(QMessageBox& box);

}  // namespace vx::app
