// Platform tweaks of the main window's frame. The Windows behaviour sits behind _WIN32; elsewhere the
// same calls do the nearest portable thing.
#pragma once

#include <QIcon>
#include <QString>
#include <QWindow>

#include "base/base.hpp"

namespace vx::windows_frame {

// The program's icon: from the executable's icon resource 1 on Windows, else from the resources.
// Null when it cannot be loaded.
QIcon load_program_icon();

// Gives the main window the program's icon (caption and taskbar) and an opaque surface.
void set_window_icon(QWindow& window, const QIcon& icon);

// Schedules the frame tweaks on the event loop; fails when they cannot be scheduled.
Result<void, QString> install(QWindow& window);

}  // namespace vx::windows_frame
