// Scripted stand-ins for the native dialogs: each kind answers from its own queue (an empty queue
// answers cancel or No) and records what it was asked.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include "main/dialogs.hpp"

namespace vx::app::testing_support {

struct FakeDialogScript {
    std::deque<std::optional<std::filesystem::path>> open_answers;
    std::deque<std::optional<std::filesystem::path>> save_answers;
    std::deque<std::optional<std::filesystem::path>> folder_answers;
    std::deque<bool> yes_no_answers;

    std::vector<OpenFileRequest> open_requests;
    std::vector<SaveFileRequest> save_requests;
    std::vector<std::pair<QString, std::optional<std::filesystem::path>>> folder_requests;
    std::vector<std::pair<QString, QString>> questions;  // title, text

    // Runs while a dialog is "open", as the nested event loop of a real one would run polls and timers.
    std::function<void()> while_open;
    // Questions shown as the program shows them (its own message box), answered by the test's input.
    bool real_questions = false;
    // File dialogs and the folder picker shown as the program shows them, answered by the test's input.
    bool real_files = false;

    std::size_t dialogs_shown() const {
        return open_requests.size() + save_requests.size() + folder_requests.size() + questions.size();
    }
};

class FakeDialogs {
public:
    FakeDialogs() : script_(std::make_shared<FakeDialogScript>()) {}
    FakeDialogScript& script() { return *script_; }
    FakeDialogScript* operator->() { return script_.get(); }

    Dialogs dialogs() const {
        auto s = script_;
        Dialogs d;
        d.open_file = [s](const OpenFileRequest& r) {
            s->open_requests.push_back(r);
            if (s->real_files) return native_dialogs().open_file(r);
            return next(*s, s->open_answers);
        };
        d.save_file = [s](const SaveFileRequest& r) {
            s->save_requests.push_back(r);
            if (s->real_files) return native_dialogs().save_file(r);
            return next(*s, s->save_answers);
        };
        d.pick_folder = [s](const QString& title, const std::optional<std::filesystem::path>& start) {
            s->folder_requests.emplace_back(title, start);
            if (s->real_files) return native_dialogs().pick_folder(title, start);
            return next(*s, s->folder_answers);
        };
        d.ask_yes_no = [s](const QString& title, const QString& text) {
            s->questions.emplace_back(title, text);
            if (s->real_questions) return native_dialogs().ask_yes_no(title, text);
            run_while_open(*s);
            if (s->yes_no_answers.empty()) return false;
            const bool yes = s->yes_no_answers.front();
            s->yes_no_answers.pop_front();
            return yes;
        };
        return d;
    }

private:
    static void run_while_open(FakeDialogScript& s) {
        const std::function<void()> hook = s.while_open;  // the hook may replace itself
        if (hook) hook();
    }
    static std::optional<std::filesystem::path> next(FakeDialogScript& s,
                                                     std::deque<std::optional<std::filesystem::path>>& answers) {
        run_while_open(s);
        if (answers.empty()) return std::nullopt;
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    std::shared_ptr<FakeDialogScript> script_;
};

}  // namespace vx::app::testing_support
