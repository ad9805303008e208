#include "main/dialogs.hpp"

#include <QFileDialog>
#include <QMessageBox>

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

std::optional<std::filesystem::path> chosen_path(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty()) return std::nullopt;
    return std::filesystem::path(files.front().toStdString());
}

std::optional<std::filesystem::path> open_file(const OpenFileRequest& request) {
    QFileDialog dialog(nullptr, request.title, folder_text(request.start_folder), filter_text(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return chosen_path(dialog);
}

std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) {
    QFileDialog dialog(nullptr, request.title, folder_text(request.start_folder), filter_text(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!request.default_suffix.isEmpty()) dialog.setDefaultSuffix(request.default_suffix);
    if (!request.proposed_name.isEmpty()) dialog.selectFile(request.proposed_name);
    return chosen_path(dialog);
}

std::optional<std::filesystem::path> pick_folder(const QString& title,
                                                 const std::optional<std::filesystem::path>& start) {
    const QString folder = QFileDialog::getExistingDirectory(nullptr, title, folder_text(start));
    if (folder.isEmpty()) return std::nullopt;
    return std::filesystem::path(folder.toStdString());
}

bool ask_yes_no(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

Dialogs native_dialogs() {
    return Dialogs{open_file, save_file, pick_folder, ask_yes_no};
}

}  // namespace vx::app
