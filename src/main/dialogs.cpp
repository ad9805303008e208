#include "main/dialogs.hpp"

#include <utility>

#include <QAbstractButton>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPalette>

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
