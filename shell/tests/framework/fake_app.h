// A window-less application handle for driving plugins and the dispatcher in tests.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tolvaris/fw/app.h"
#include "tolvaris/fw/host.h"

namespace tolvaris::fw::testing {

// A temporary folder removed at the end of the test.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tolvaris-test-XXXXXX").string();
        // mkdtemp replaces the X's inside the string's own buffer, which is why the string can't
        // be const. The result is copied into path before that buffer goes away.
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code form reports a failed removal here instead of throwing out of a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Builds paths and creates nothing, so a test that needs a folder makes it first. The data path is
// given twice: data and local_data are one folder here.
inline AppFolders folders_under(const std::filesystem::path& root) {
    auto data = root / "data" / "com.brevanostile.client";
    return {root / "config" / "com.brevanostile.client", data, data, root / "cache" / "com.brevanostile.client",
            root / "state" / "com.brevanostile.client" / "logs"};
}

// scope_ is built from context_ and folders_, so it must stay declared after them. The list of
// opened URLs and its mutex are declared before runtime_, so they are destroyed after it and still
// exist while its threads finish.
class FakeApp final : public AppHandle {
public:
    explicit FakeApp(const std::filesystem::path& root, std::vector<std::string> args = {"tolvaris"})
        : context_(generate_shell_context(AssetSet{})),
          folders_(folders_under(root)),
          scope_(*context_.capability, folders_),
          runtime_(2, 2),
          args_(std::move(args)) {}

    const ShellContext& context() const override { return context_; }
    const AppFolders& folders() const override { return folders_; }
    FsScope& fs_scope() override { return scope_; }
    Runtime& runtime() override { return runtime_; }
    EventBus& events() override { return events_; }
    const std::vector<std::string>& args() const override { return args_; }
    bool test_media() const override { return media_for_tests; }
    WindowHost* window(std::string_view) override { return nullptr; }
    bool focus_window(std::string_view) override { return false; }
    // Records the URL instead of starting a browser. The empty result means that there was no
    // error.
    std::optional<std::string> open_url(const std::string& url) override {
        std::lock_guard lock(opened_mutex);
        opened.push_back(url);
        return std::nullopt;
    }
    std::size_t opened_count() {
        std::lock_guard lock(opened_mutex);
        return opened.size();
    }
    void emit(const std::string& event, const Json& payload) override { emitted.emplace_back(event, payload); }

    std::mutex opened_mutex;  // commands on the run time open URLs from its threads
    std::vector<std::string> opened;
    std::vector<std::pair<std::string, Json>> emitted;
    bool media_for_tests = false;

private:
    ShellContext context_;
    AppFolders folders_;
    FsScope scope_;
    Runtime runtime_;
    EventBus events_;
    std::vector<std::string> args_;
};

// A reply that records its answer.
struct Answer {
    bool done = false, ok = false;
    std::string payload;
    Json value() const { return Json::parse(payload); }
};

inline ReplyPtr recording_reply(std::shared_ptr<Answer> answer) {
    // The callback keeps its own share of the Answer, so the record stays valid whichever of test
    // and reply ends first.
    return std::make_shared<Reply>([answer](bool ok, std::string payload) {
        answer->done = true;
        answer->ok = ok;
        answer->payload = std::move(payload);
    });
}

}  // namespace tolvaris::fw::testing
