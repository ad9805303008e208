/*
 * Brings the editor up and takes it down again. run_program sets the platform options, creates the
 * QApplication, has start_editor build the window and runs the event loop. start_editor fills
 * AppState with shared cells (scene, tabs, selection, camera, change flags) and passes them to the
 * handler installers, so handlers work on the same state; a cell therefore has to exist before the
 * installer that receives it. On the way out the workers are joined first, then the Editor is
 * destroyed.
 */
#include "main/main.hpp"
#include "main/editing.hpp"
#include "main/selection.hpp"

#include <cstdio>

#include <QApplication>
#include <QMessageBox>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QWindow>

#include "main/jobs.hpp"
#include "sketch_ui/sketch_ui.hpp"
#include "shortcuts/shortcuts.hpp"
#include "main/library.hpp"
#include "main/tabs.hpp"
#include "main/wiring.hpp"
#include "windows_frame/windows_frame.hpp"
#include "workspace/workspace.hpp"

namespace vx::app {

namespace {

void write_stderr(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

// ---- About box ----

QString about_text() {
    return QStringLiteral("Vexorin 0.1.0 · В разработке\n\nЛокальный 3D-редактор для обучения и творчества.");
}

void show_native_about_box(QWindow& owner, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    follow_window_theme(box);
    box.winId();  // the native window exists now, so it can be made transient for the main window
    if (QWindow* handle = box.windowHandle()) handle->setTransientParent(&owner);
    // Modality relies on the transient parent set above and must be set before exec(), which runs
    // a nested event loop until the box closes.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

void install_about_handler(AppWindow& app, AboutBox box) {
    WeakWindow weak(&app);
    app.on_show_about([weak, box = std::move(box)] {
        AppWindow* a = weak.lock();
        if (!a) return;
        QQuickWindow* window = a->window();
        // handle() stays null until the platform window is created; without it the box would have
        // no native owner, so the status line tells the user instead.
        if (!window || !window->handle()) {
            show_status(*a, QStringLiteral("Не удалось открыть окно «О Vexorin»."));
            return;
        }
        box(*window, QString::fromUtf8(kAboutTitle), about_text());
    });
}

// ---- Start-up ----

void prepare_platform() {
    // Under Xvfb Qt would pick the threaded loop, running the frame code beside the handlers.
    qputenv("QSG_RENDER_LOOP", "basic");
#ifdef _WIN32
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Direct3D11);
#else
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
#endif
    // Controls fix their style when first loaded from QML, so this has to run before
    // create_main_window does.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
}

Editor::~Editor() {
    // The window goes first: its teardown drops the renderer while the GPU device still exists.
    main.reset();
    bridge.reset();
}

// Needs a live QApplication. A failed icon, window, frame or bridge ends the start with its
// message, and the unique_ptr destroys the partly built Editor; a missing settings folder or
// unreadable settings only set a status text and keep the default grid.
Result<std::unique_ptr<Editor>, QString> start_editor(const QUrl& markup, Dialogs dialogs) {
    prepare_dialogs();
    auto editor = std::make_unique<Editor>();
    // open_file alone decides: a Dialogs without it is replaced as a whole by the native set, even
    // if its other callbacks are filled.
    editor->dialogs = dialogs.open_file ? std::move(dialogs) : native_dialogs();

    const QIcon icon = windows_frame::load_program_icon();
    if (icon.isNull()) return Err{QStringLiteral("the program icon could not be loaded")};
    QGuiApplication::setWindowIcon(icon);

    auto created = create_main_window(markup);
    if (!created) return Err{created.error()};
    editor->main = std::move(created.value());
    AppWindow& app = *editor->main->app;
    QQuickWindow& window = *editor->main->window;
    windows_frame::set_window_icon(window, icon);

    app.set_editor_icon(QImage());
    app.set_system_title_stable(true);

    if (auto frame = windows_frame::install(window); !frame) return Err{frame.error()};
    install_about_handler(app);
    shortcuts::install(app);

    app.set_workspace_top(56);
    app.set_panel_top(56);
    app.set_properties_top(56);
    refresh_projects(app);

    AppState& s = editor->state;
    s.current_path = make_cell(std::optional<std::filesystem::path>());
    s.scene = make_cell(Scene());
    s.tabs = make_cell(std::vector<OpenTab>());
    s.active_tab = make_cell(std::optional<std::size_t>());
    s.scene_changed = make_cell(true);
    s.selected = make_cell(std::optional<ObjectId>());
    // The same pose as start_camera() in tabs.cpp, which newly opened tabs get; change the two
    // together.
    Camera camera;
    camera.yaw = 0.7f;
    camera.pitch = 0.45f;
    camera.distance = 380.f;
    camera.target = glm::vec3(0, 0, 0);
    s.camera = make_cell(camera);
    s.view_changed = make_cell(true);
    s.draft = sketch_ui::install(app, s.scene, s.selected, s.scene_changed, s.camera, s.view_changed,
                                 update_selection_text);

    GridSettings grid;  // 400 x 400
    auto dir = workspace::default_dir();
    // Starts as an error carrying the folder lookup's message and becomes a path only if the
    // folder was found; the grid handler below receives whichever it is.
    SettingsPath settings_path = Err{dir ? std::string() : dir.error().text};
    if (!dir) {
        app.set_grid_status(QStringLiteral("Не удалось найти папку настроек: ") + QString::fromStdString(dir.error().text));
    } else {
        settings_path = dir.value() / "settings.json";
        editor->settings_path = dir.value() / "settings.json";
        auto loaded = GridSettings::load(*editor->settings_path);
        if (!loaded) {
            app.set_grid_status(QStringLiteral("Не удалось прочитать настройки: ") +
                                QString::fromStdString(loaded.error().text) +
                                QStringLiteral(". Используется сетка 400 × 400 мм."));
        } else {
            grid = loaded.value();
        }
    }
    // Set after the load attempt, so the fields and the cell made next hold the same grid: the
    // loaded one, or 400 x 400 when loading failed.
    app.set_grid_width(plain_number(grid.width_mm));
    app.set_grid_length(plain_number(grid.length_mm));
    s.grid = make_cell(grid);
    install_grid_settings_handler(app, settings_path, s.grid, s.view_changed);

    const WorkspaceUi workspace_ui{s.tabs,   s.active_tab, s.scene,         s.current_path,
                                   s.selected, s.camera,   s.scene_changed, s.view_changed};
    install_page_and_tab_handlers(app, workspace_ui, editor->dialogs);

    update_selection_text(app, *s.scene, std::nullopt);  // empty caption and list from the start
    s.clipboard = make_cell(std::vector<Object>());
    s.paste_offset = make_cell(kPasteOffsetMm);
    install_object_handlers(app, s);
    install_save_and_open_handlers(app, workspace_ui, editor->dialogs);

    const JobCells job_cells{s.scene, s.selected, s.scene_changed, s.current_path};
    install_job_handlers(app, job_cells, default_job_work(), editor->dialogs);

    // The lambda keeps its own copy of the draft handle and calls view_of at each request, so the
    // bridge gets the sketch as it is then, not as it was at start-up.
    BridgeCells cells{s.scene_changed, s.scene, s.selected, s.view_changed, s.camera, s.grid,
                      [draft = s.draft] { return std::optional<SketchView>(sketch_ui::view_of(*draft)); }};
    auto bridge = install_viewport_bridge(app, window, std::move(cells));
    if (!bridge) return Err{bridge.error()};
    editor->bridge = std::move(bridge.value());
    return editor;
}

int run_program(int argc, char** argv) {
    prepare_platform();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexorin"));
    QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    auto editor = start_editor();
    if (!editor) {
        write_stderr(QStringLiteral("Error: ") + editor.error() + QLatin1Char('\n'));
        return 1;
    }
    const int status = QApplication::exec();
    // Workers hold only copies and their channels, but they must not outlive the program's statics.
    join_workers();
    // Explicit, so the window and bridge are torn down after the workers have finished and while
    // QApplication still exists.
    editor.value().reset();
    // Any non-zero loop status becomes exit code 1: a status of 3 is printed as 3 but returned as
    // 1.
    if (status != 0) {
        write_stderr(QStringLiteral("Error: the event loop ended with status ") + QString::number(status) +
                     QLatin1Char('\n'));
        return 1;
    }
    return 0;
}

}  // namespace vx::app
