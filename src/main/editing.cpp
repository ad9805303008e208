/*
 * Connects the window's editing actions to scene commands: adding, deleting, clipboard, hole,
 * colour, duplicate, rename, undo and redo. A handler reads the shared state cells, sends its
 * command through apply_edit, and on success brings the selection, the caption and, where the
 * picture changes, the 3D view up to date. A refused command only shows its message, and the
 * handler returns before it touches the selection or the clipboard. Paste and duplicate share
 * add_copies, while cut and delete of the selection share delete_objects. Undo and redo call the
 * scene directly and therefore mark the project unsaved themselves.
 */
#include "main/editing.hpp"

#include <array>

#include "main/selection.hpp"

namespace vx::app {

namespace {

QString error_text(SceneError e) { return QString::fromUtf8(message(e)); }

// The length is passed along, so a zero character inside the text does not cut the result short.
std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Applies a command that changed the scene's objects: the project is unsaved from now on.
Result<std::optional<ObjectId>, SceneError> apply_edit(AppWindow& app, Scene& scene, Command command) {
    auto result = scene.apply(std::move(command));
    // A refused command leaves the flag as it was, so a failed edit alone does not make a saved
    // project look changed.
    if (result) app.set_unsaved(true);
    return result;
}

// The objects appended after the first `count` of the scene (what AddObjects just added).
std::vector<Object> objects_after(const Scene& scene, std::size_t count) {
    const auto& all = scene.objects();
    // The minimum makes a count beyond the end give an empty list rather than an iterator past the
    // vector.
    return std::vector<Object>(all.begin() + static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end());
}

// Deletes the objects in one step and clears the selection; a refused delete goes to the status line
// and leaves everything as it was.
bool delete_objects(AppWindow& app, const AppState& state, const std::vector<Object>& objects) {
    Scene& scene = *state.scene;
    std::vector<ObjectId> ids;
    ids.reserve(objects.size());
    for (const Object& o : objects) ids.push_back(o.id);
    auto deleted = apply_edit(app, scene, cmd::DeleteObjects{std::move(ids)});
    if (!deleted) {
        show_status(app, error_text(deleted.error()));
        return false;
    }
    state.selected->reset();
    update_selection_text(app, scene, std::nullopt);
    *state.scene_changed = true;
    // No redraw is requested here; both callers do that after finishing their own part.
    return true;
}

// Adds copies of `sources` moved by d and selects exactly them, the last one primary.
void add_copies(AppWindow& app, const AppState& state, const std::vector<Object>& sources, float d,
                const std::function<void()>& on_success) {
    Scene& scene = *state.scene;
    // Must be read before the command runs: it marks where the new objects begin.
    const std::size_t before = scene.objects().size();
    auto added = apply_edit(app, scene, cmd::AddObjects{copied_objects(sources, d)});
    if (!added) {
        show_status(app, error_text(added.error()));
        return;
    }
    *state.selected = added.value();
    // Runs only once the scene has accepted the copies, so a refused paste does not advance the
    // paste offset.
    if (on_success) on_success();
    // The new objects are read back from the scene, because the local copies still carry the ids
    // of their sources.
    select_objects(app, scene, objects_after(scene, before), *state.selected);
    mark_scene_changed(app, state);
}

}  // namespace

// The order of the rows matters: install_add_handlers pairs them by index with its list of
// setters, so a new or moved row needs the same change there.
const std::vector<PrimitiveButton>& primitive_buttons() {
    static const std::vector<PrimitiveButton> rows = {
        {"add_cube", QStringLiteral("Куб"), Cube{{100, 100, 100}}, Color(0.25f, 0.6f, 0.9f, 1.f)},
        {"add_sphere", QStringLiteral("Сфера"), Sphere{50}, Color(0.9f, 0.48f, 0.3f, 1.f)},
        {"add_cylinder", QStringLiteral("Цилиндр"), Cylinder{40, 100}, Color(0.42f, 0.75f, 0.49f, 1.f)},
        {"add_cone", QStringLiteral("Конус"), Cone{40, 100}, Color(0.9f, 0.65f, 0.3f, 1.f)},
        {"add_pyramid", QStringLiteral("Пирамида"), Pyramid{{100, 100, 100}}, Color(0.65f, 0.48f, 0.8f, 1.f)},
        {"add_torus", QStringLiteral("Тор"), Torus{40, 10}, Color(0.3f, 0.75f, 0.75f, 1.f)},
    };
    return rows;
}

// Spreads new objects alternately to both sides of the origin: counts 0, 1, 2, 3 and 4 give 0,
// 130, -130, 260 and -260.
float add_position_x(std::size_t n) {
    if (n == 0) return 0.f;
    // The division happens in whole numbers, but the minus sign is applied after the cast to
    // double: negating the unsigned count would wrap round to a huge value.
    const double step = n % 2 == 1 ? static_cast<double>((n - 1) / 2 + 1) : -static_cast<double>(n / 2);
    return static_cast<float>(step * 130.0);
}

std::vector<Object> copied_objects(const std::vector<Object>& sources, float d) {
    std::vector<Object> copies;
    copies.reserve(sources.size());
    for (const Object& source : sources) {
        Object copy = source;
        // The shift goes along X and Z only, so a copy keeps the height of its source.
        copy.transform.translation_mm += glm::vec3(d, 0, d);
        // A zero offset marks objects coming back after a cut, and these keep their names.
        // Otherwise the source name is shortened before the suffix is added, so the suffix stays
        // whole on a long name.
        if (d > 0) copy.name = cut_scalars(source.name, 90) + " — копия";
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Takes exactly six hex digits in either case, with or without the leading # and with spaces
// around them. Short three-digit forms and forms with an alpha part give no colour.
std::optional<Color> parse_color(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('#'))) t = t.mid(1).trimmed();
    if (t.size() != 6) return std::nullopt;
    int rgb = 0;
    for (const QChar c : t) {
        const char16_t u = c.unicode();
        // Stays negative for anything but the plain hex digits, so a sign, an inner space or a
        // digit of another script rejects the whole text.
        int digit = -1;
        if (u >= u'0' && u <= u'9') digit = u - u'0';
        else if (u >= u'a' && u <= u'f') digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F') digit = u - u'A' + 10;
        if (digit < 0) return std::nullopt;
        // Each digit shifts the earlier ones up by four bits; six digits fill 24 bits, which fit
        // in an int.
        rgb = rgb * 16 + digit;
    }
    // Red is in the top byte: for E85A59 the channels are 232, 90 and 89, each divided by 255. The
    // result is always opaque.
    return Color(float((rgb >> 16) & 0xFF) / 255.f, float((rgb >> 8) & 0xFF) / 255.f, float(rgb & 0xFF) / 255.f, 1.f);
}

void install_add_handlers(AppWindow& app, const AppState& state) {
    const WeakWindow weak(&app);
    // Plain function pointers rather than member pointers: GCC's bounds sanitizer misreads an array
    // of member-function pointers.
    using Setter = void (*)(AppWindow&, std::function<void()>);
    // Must stay in the order of primitive_buttons, or a button would add another button's shape.
    const std::array<Setter, 6> setters = {
        [](AppWindow& a, std::function<void()> f) { a.on_add_cube(std::move(f)); },
        [](AppWindow& a, std::function<void()> f) { a.on_add_sphere(std::move(f)); },
        [](AppWindow& a, std::function<void()> f) { a.on_add_cylinder(std::move(f)); },
        [](AppWindow& a, std::function<void()> f) { a.on_add_cone(std::move(f)); },
        [](AppWindow& a, std::function<void()> f) { a.on_add_pyramid(std::move(f)); },
        [](AppWindow& a, std::function<void()> f) { a.on_add_torus(std::move(f)); },
    };
    const auto& rows = primitive_buttons();
    for (std::size_t i = 0; i < rows.size() && i < setters.size(); ++i) {
        setters[i](app, [weak, state, row = rows[i]] {
            AppWindow* a = weak.lock();
            if (!a) return;
            Scene& scene = *state.scene;
            // Counted at the click and over objects of every kind: with a cube and a sphere in the
            // scene, a new cone is named "Конус 3" and placed at x = -130. The number follows the
            // current count, so it can come up again after a deletion.
            const std::size_t n = scene.objects().size();
            cmd::AddObject add;
            add.name = utf8(row.base_name + QLatin1Char(' ') + QString::number(qulonglong(n) + 1));
            add.primitive = row.primitive;
            add.transform.translation_mm = glm::vec3(add_position_x(n), 0, 0);
            add.color = row.color;
            auto added = apply_edit(*a, scene, std::move(add));
            if (!added) {
                a->set_selection_text(error_text(added.error()));
                return;
            }
            *state.selected = added.value();
            update_selection_text(*a, scene, *state.selected);
            mark_scene_changed(*a, state);
        });
    }

    app.on_delete_object([weak, state](const QString& text) {
        AppWindow* a = weak.lock();
        if (!a) return;
        Scene& scene = *state.scene;
        const auto id = parse_object_id(scene, text);
        if (!id) return;
        auto deleted = apply_edit(*a, scene, cmd::DeleteObject{*id});
        if (!deleted) {
            show_status(*a, error_text(deleted.error()));
            return;
        }
        // Deleting some other object by its id keeps the current selection; only a selection that
        // names the deleted object is cleared.
        if (*state.selected == id) state.selected->reset();
        update_selection_text(*a, scene, *state.selected);
        mark_scene_changed(*a, state);
    });
}

void install_clipboard_handlers(AppWindow& app, const AppState& state) {
    const WeakWindow weak(&app);
    // Cut and copy share one body and differ only in the deletion, the first paste offset and the
    // message.
    for (const bool cut : {false, true}) {
        auto handler = [weak, state, cut] {
            AppWindow* a = weak.lock();
            if (!a || editor_guarded(*a)) return;
            // The objects are taken by value before a cut deletes them, so the clipboard does not
            // depend on what later happens to them in the scene.
            std::vector<Object> objects = selected_objects(*a, *state.scene);
            if (objects.empty()) return;
            // A refused cut ends here, with the previous clipboard and paste offset still in
            // place.
            if (cut && !delete_objects(*a, state, objects)) return;
            *state.clipboard = std::move(objects);
            // After a cut the first paste puts the objects back where they were, under their names.
            *state.paste_offset = cut ? 0.f : kPasteOffsetMm;
            a->set_can_paste(true);
            show_status(*a, cut ? QStringLiteral("Объекты вырезаны") : QStringLiteral("Объекты скопированы"));
            request_redraw(*a);
        };
        if (cut) {
            app.on_cut_objects(std::move(handler));
        } else {
            app.on_copy_objects(std::move(handler));
        }
    }

    app.on_paste_objects([weak, state] {
        AppWindow* a = weak.lock();
        if (!a || editor_guarded(*a)) return;
        if (state.clipboard->empty()) return;
        // Each accepted paste moves the next one on by kPasteOffsetMm: after a copy the pastes
        // land at one, two and three offsets, after a cut at zero, one and two. The callback can
        // capture by reference because add_copies calls it before returning.
        add_copies(*a, state, *state.clipboard, *state.paste_offset, [&] {
            *state.paste_offset += kPasteOffsetMm;
            show_status(*a, QStringLiteral("Объекты вставлены"));
        });
    });

    app.on_delete_selected([weak, state] {
        AppWindow* a = weak.lock();
        if (!a || editor_guarded(*a)) return;
        // The clipboard is not touched, so deleting the selection does not replace what was copied
        // earlier.
        const std::vector<Object> objects = selected_objects(*a, *state.scene);
        if (objects.empty()) return;
        if (delete_objects(*a, state, objects)) request_redraw(*a);
    });
}

void install_hole_and_color_handlers(AppWindow& app, const AppState& state) {
    const WeakWindow weak(&app);
    app.on_set_hole([weak, state](const QString& text) {
        AppWindow* a = weak.lock();
        if (!a) return;
        Scene& scene = *state.scene;
        // An empty text means the selected object, any other text names one by id. No selection
        // and a text that yields no id both end in the same prompt.
        const std::optional<ObjectId> target = text.isEmpty() ? *state.selected : parse_object_id(scene, text);
        if (!target) {
            show_status(*a, QStringLiteral("Выберите объект"));
            return;
        }
        const Object* object = scene.get(*target);
        if (!object) return;
        // Kept by value because the object lives in the scene and the command changes it; the
        // message below is chosen by the state before the toggle.
        const bool was_hole = object->is_hole;
        auto toggled = apply_edit(*a, scene, cmd::SetHole{*target, !was_hole});
        if (!toggled) {
            show_status(*a, error_text(toggled.error()));
            return;
        }
        show_status(*a, was_hole ? QStringLiteral("Объект стал телом") : QStringLiteral("Объект стал отверстием"));
        update_selection_text(*a, scene, *state.selected);
        mark_scene_changed(*a, state);
    });

    app.on_set_color([weak, state](const QString& text) {
        AppWindow* a = weak.lock();
        if (!a) return;
        const std::optional<ObjectId> id = *state.selected;
        if (!id) return;
        const auto color = parse_color(text);
        if (!color) {
            show_status(*a, QStringLiteral("Введите цвет в формате #RRGGBB"));
            return;
        }
        Scene& scene = *state.scene;
        // The field shows the colour in 8 bits per channel: a text that names what it shows (also a
        // palette colour between two steps, left untouched) changes nothing.
        if (const Object* object = scene.get(*id); object && color_hex(object->color) == color_hex(*color)) {
            // Returning here also keeps the project from being marked unsaved by a field that was
            // confirmed without a real change.
            a->set_color_hex(color_hex(object->color));  // e85a59 typed reads back as #E85A59
            return;
        }
        // Reached when at least one 8-bit channel differs, and also when the selected id finds no
        // object; in that case the scene's answer decides.
        auto changed = apply_edit(*a, scene, cmd::SetColor{*id, *color});
        if (!changed) {
            show_status(*a, error_text(changed.error()));
            return;
        }
        show_status(*a, QStringLiteral("Цвет изменён"));
        update_selection_text(*a, scene, *state.selected);
        mark_scene_changed(*a, state);
    });
}

void install_duplicate_rename_undo_handlers(AppWindow& app, const AppState& state) {
    const WeakWindow weak(&app);
    app.on_duplicate_object([weak, state](const QString& text) {
        AppWindow* a = weak.lock();
        if (!a) return;
        const Scene& scene = *state.scene;
        std::vector<Object> sources;
        // Without a text the whole selection is duplicated, with one only the object it names.
        if (text.isEmpty()) {
            sources = selected_objects(*a, scene);
        } else if (const auto id = parse_object_id(scene, text)) {
            // The dereference relies on parse_object_id giving only ids that are present in the
            // scene.
            sources.push_back(*scene.get(*id));
        }
        if (sources.empty()) return;
        // The offset is fixed, and neither the clipboard nor the paste offset changes. As the
        // copies become the selection, duplicating the selection again starts from them, so the
        // second set lies two offsets from the first source.
        add_copies(*a, state, sources, kPasteOffsetMm, {});
    });

    app.on_rename([weak, state](const QString& text) {
        AppWindow* a = weak.lock();
        if (!a) return;
        const std::optional<ObjectId> id = *state.selected;
        if (!id) return;
        Scene& scene = *state.scene;
        const std::string name = utf8(text);
        // Confirming an unchanged name sends no command, so the project is not marked unsaved for
        // it.
        if (const Object* object = scene.get(*id); object && object->name == name) return;
        auto renamed = apply_edit(*a, scene, cmd::Rename{*id, name});
        if (!renamed) {
            a->set_selection_text(error_text(renamed.error()));
            return;
        }
        // Names are not drawn: no new frame.
        update_selection_text(*a, scene, *state.selected);
    });

    for (const bool undo : {true, false}) {
        auto handler = [weak, state, undo] {
            AppWindow* a = weak.lock();
            if (!a) return;
            Scene& scene = *state.scene;
            // Nothing to undo or redo: the project flag, the selection and the view stay as they
            // are.
            if (!(undo ? scene.undo() : scene.redo())) return;
            // Set for undo as well, even when the step happens to bring back the saved content.
            a->set_unsaved(true);
            // A step can remove the selected object, for example when its creation is undone; the
            // id is then dropped before the caption is refreshed from it.
            if (*state.selected && !scene.get(**state.selected)) state.selected->reset();
            update_selection_text(*a, scene, *state.selected);
            mark_scene_changed(*a, state);
        };
        if (undo) {
            app.on_undo(std::move(handler));
        } else {
            app.on_redo(std::move(handler));
        }
    }
}

}  // namespace vx::app
