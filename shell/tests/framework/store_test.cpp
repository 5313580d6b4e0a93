/*
 * Tests the store at two levels. The StoreFile tests call the file functions directly: which names
 * are accepted, how a file is written and with what permissions, and what happens when something
 * else holds its place or its content is unusable. The StorePluginTest tests go through the
 * plugin's commands, where load gives an id that the later commands pass back and changes stay in
 * memory until save. Files live in a temporary folder, and the tests look at the disk themselves
 * instead of relying on the answers alone.
 */
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "tolvaris/fw/plugins.h"
#include "tolvaris/fw/store_file.h"

namespace tolvaris::fw {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::FakeApp;

// Keeps just the permission bits. The struct starts zeroed, so a file that can't be read about
// gives 0, which matches none of the expected modes.
mode_t mode_of(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(StoreFile, PlainFileNamesOnly) {
    // Dots are fine within a name, but `.` and `..` alone are not, and both kinds of slash are
    // refused.
    const std::pair<const char*, bool> names[] = {
        {"auth.json", true}, {".settings", true}, {"a..b", true},  {"", false},         {".", false},
        {"..", false},       {"../auth.json", false}, {"/etc/passwd", false}, {"a/b.json", false}, {"a\\b", false},
    };
    for (auto [name, ok] : names) EXPECT_EQ(is_plain_file_name(name), ok) << name;
    // The length is given explicitly, since a plain C string would end at the NUL and be tested as
    // "a".
    EXPECT_FALSE(is_plain_file_name(std::string_view("a\0b", 3)));
}

TEST(StoreFile, WritesAtomicallyForTheOwnerOnly) {
    testing::TempDir dir;
    auto file = dir.path / "new" / "auth.json";
    ::umask(022);
    // The result is an optional error, so false means success. The folder `new` does not exist yet
    // and has to be created by the write. With this umask the usual defaults would be 0644 and
    // 0755, so the modes below show that 0600 and 0700 were set on purpose.
    ASSERT_FALSE(write_store_file(file, {{"tolvaris_auth_token", "t1"}}));
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    // Rewriting replaces the file whole and leaves no temporary file behind.
    ASSERT_FALSE(write_store_file(file, {{"tolvaris_auth_token", "t2"}}));
    EXPECT_EQ(Json::parse(read_all(file))["tolvaris_auth_token"], "t2");
    // One entry is the store file itself; a leftover temporary file would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    // A file once made readable by others is tightened again on the next save.
    ::chmod(file.c_str(), 0644);
    ASSERT_FALSE(write_store_file(file, Json::object()));
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(StoreFile, AFailedWriteIsReportedAndLeavesNothingBehind) {
    testing::TempDir dir;
    auto file = dir.path / "auth.json";
    // A folder that is not empty can't be replaced by a rename, so the write gets as far as its
    // last step and must then clean up.
    fs::create_directories(file / "occupied");  // a folder where the file should go: rename fails
    auto error = write_store_file(file, {{"k", "new"}});
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("failed to write"), std::string::npos) << *error;
    EXPECT_TRUE(fs::is_directory(file / "occupied"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);  // no temporary file
}

TEST(StoreFile, MalformedContentIsAnErrorAndStaysOnDisk) {
    testing::TempDir dir;
    // The first text is not JSON at all; the other two are valid JSON but not objects, and get the
    // same error.
    for (const char* content : {"{broken", "[1,2]", "\"text\""}) {
        auto file = dir.path / "auth.json";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read.
        std::ofstream(file) << content;
        std::string error;
        EXPECT_FALSE(read_store_file(file, &error)) << content;
        EXPECT_NE(error.find("does not hold a JSON object"), std::string::npos);
        EXPECT_EQ(read_all(file), content);
    }
    std::string error;
    // A missing file is no error: it reads as an empty store, as on a first start.
    EXPECT_EQ(read_store_file(dir.path / "missing.json", &error), Json::object());
}

// A store file's name taken by something other than a plain file: the store reads and
// writes nothing outside the data folder, and says why.
TEST(StoreFile, NothingButARegularFileInItsPlaceIsReadOrReplaced) {
    testing::TempDir dir;
    const auto outside = dir.path / "outside.json";
    std::ofstream(outside) << R"({"secret":"outside"})";
    const auto data = dir.path / "data";
    fs::create_directories(data);
    // `make` puts the obstacle at the given path, and `text` is the part of the error that must
    // name it.
    struct Case { const char* what; std::function<void(const fs::path&)> make; const char* text; };
    const Case cases[] = {
        {"a link to a file outside", [&](const fs::path& f) { fs::create_symlink(outside, f); }, "is a symbolic link"},
        {"a dangling link", [&](const fs::path& f) { fs::create_symlink(dir.path / "nowhere.json", f); },
         "is a symbolic link"},
        {"a link to a folder outside", [&](const fs::path& f) { fs::create_directory_symlink(dir.path, f); },
         "is a symbolic link"},
        {"a named pipe", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }, "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = data / "auth.json";
        c.make(file);
        std::string error;
        // Opening a named pipe for reading normally waits for a writer, and none ever comes here,
        // so a reader that just opened the file would hang the test.
        EXPECT_FALSE(read_store_file(file, &error));  // and does not block on the pipe
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        // Writing is tried for the links alone. The error must name the link, and the link must
        // still be there afterwards: neither followed nor replaced.
        if (fs::is_symlink(file)) {
            auto written = write_store_file(file, {{"tolvaris_auth_token", "t"}});
            ASSERT_TRUE(written);
            EXPECT_NE(written->find("is a symbolic link"), std::string::npos) << *written;
            EXPECT_TRUE(fs::is_symlink(file));
        }
        EXPECT_EQ(read_all(outside), R"({"secret":"outside"})");
        // Writing through the dangling link would have created this file.
        EXPECT_FALSE(fs::exists(dir.path / "nowhere.json"));
        EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);  // no temporary file
        // Frees the name, since each case builds its obstacle at the same path.
        fs::remove(file);
    }
}

TEST(StoreFile, ContentNestedTooDeeplyIsRefused) {
    testing::TempDir dir;
    const auto file = dir.path / "auth.json";
    // The outer object adds one level: 127 arrays make 128 and are accepted, 128 make 129 and are
    // refused.
    for (std::size_t levels : {std::size_t{127}, std::size_t{128}, std::size_t{100'000}}) {
        SCOPED_TRACE(levels);
        std::ofstream(file) << R"({"k":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
        std::string error;
        auto value = read_store_file(file, &error);
        if (levels < 128) {
            ASSERT_TRUE(value) << error;
            // Copying walks the value level by level, so what is admitted has to be shallow enough
            // for that as well.
            EXPECT_NO_THROW(Json copy = *value);
        } else {
            EXPECT_FALSE(value);
            EXPECT_NE(error.find("is nested deeper than 128 levels"), std::string::npos) << error;
        }
    }
}

class StorePluginTest : public ::testing::Test {
protected:
    StorePluginTest() : app(dir.path) { store->initialize(app); }
    std::shared_ptr<Answer> call(const std::string& command, Json args) {
        auto answer = std::make_shared<Answer>();
        // Goes straight to the plugin with the bare command name, so the dispatcher's admission
        // rules play no part in these tests.
        Invocation inv{"store", command, std::move(args), {}, testing::recording_reply(answer), nullptr};
        store->handle(inv);
        EXPECT_TRUE(answer->done) << command;
        return answer;
    }
    testing::TempDir dir;
    FakeApp app;
    std::unique_ptr<Plugin> store = store_plugin();
};

TEST_F(StorePluginTest, LoadSetSaveAndReadBack) {
    auto rid = call("load", {{"path", "auth.json"}})->value();
    EXPECT_EQ(call("load", {{"path", "auth.json"}})->value(), rid);  // same store, same id
    // get_store looks up a store that is already loaded and loads nothing itself, so an unknown
    // one gives null rather than an error.
    EXPECT_TRUE(call("get_store", {{"path", "other.json"}})->value().is_null());
    // get answers with a pair of value and found flag, which tells a missing key from one that
    // holds null.
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "tolvaris_auth_token"}})->value(), Json::array({nullptr, false}));
    call("set", {{"rid", rid}, {"key", "tolvaris_auth_token"}, {"value", "tok"}});
    call("set", {{"rid", rid}, {"key", "n"}, {"value", 1}});
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "tolvaris_auth_token"}})->value(), Json::array({"tok", true}));
    EXPECT_EQ(call("length", {{"rid", rid}})->value(), 2);
    // The keys come back sorted, not in the order they were set.
    EXPECT_EQ(call("keys", {{"rid", rid}})->value(), Json::array({"n", "tolvaris_auth_token"}));
    EXPECT_TRUE(call("save", {{"rid", rid}})->ok);
    auto file = app.folders().data / "auth.json";
    EXPECT_EQ(Json::parse(read_all(file)), Json({{"tolvaris_auth_token", "tok"}, {"n", 1}}));
    EXPECT_EQ(mode_of(file), 0600u);

    // The answer tells whether the key was there, so deleting it again gives false.
    EXPECT_TRUE(call("delete", {{"rid", rid}, {"key", "n"}})->value().get<bool>());
    EXPECT_FALSE(call("delete", {{"rid", rid}, {"key", "n"}})->value().get<bool>());
    // The delete changed the copy in memory alone. The file still holds `n` from the save above,
    // so reloading brings it back.
    call("reload", {{"rid", rid}});  // back to what is on disk
    EXPECT_EQ(call("has", {{"rid", rid}, {"key", "n"}})->value(), true);

    // A new process reads the saved value.
    auto fresh = store_plugin();
    // This second plugin shares no memory with the first, so the token can come just from the
    // file. Its invocations are written out because call() uses the fixture's own plugin.
    fresh->initialize(app);
    auto answer = std::make_shared<Answer>();
    Invocation load{"store", "load", {{"path", "auth.json"}}, {}, testing::recording_reply(answer), nullptr};
    fresh->handle(load);
    auto get_answer = std::make_shared<Answer>();
    Invocation get{"store", "get", {{"rid", answer->value()}, {"key", "tolvaris_auth_token"}}, {},
                   testing::recording_reply(get_answer), nullptr};
    fresh->handle(get);
    EXPECT_EQ(get_answer->value(), Json::array({"tok", true}));
}

TEST_F(StorePluginTest, FollowsNoLinkOutOfTheDataFolder) {
    const auto data = app.folders().data;
    fs::create_directories(data);
    const auto outside = dir.path / "outside.json";
    std::ofstream(outside) << R"({"tolvaris_auth_token":"someone else's"})";
    fs::create_symlink(outside, data / "auth.json");
    auto load = call("load", {{"path", "auth.json"}});
    EXPECT_FALSE(load->ok);
    EXPECT_NE(load->payload.find("is a symbolic link"), std::string::npos) << load->payload;

    // A link put in place after the store was loaded is not written through or replaced.
    auto rid = call("load", {{"path", "settings.json"}})->value();
    call("set", {{"rid", rid}, {"key", "k"}, {"value", "v"}});
    // Loading settings.json left no file on disk, so the name is still free for the link. The
    // check at load time has already passed, so save must look again.
    fs::create_symlink(outside, data / "settings.json");
    auto save = call("save", {{"rid", rid}});
    EXPECT_FALSE(save->ok);
    EXPECT_NE(save->payload.find("is a symbolic link"), std::string::npos) << save->payload;
    EXPECT_TRUE(fs::is_symlink(data / "settings.json"));
    EXPECT_EQ(read_all(outside), R"({"tolvaris_auth_token":"someone else's"})");
}

TEST_F(StorePluginTest, RefusesPathsOutsideTheDataFolder) {
    for (const char* path : {"../auth.json", "/tmp/auth.json", "sub/auth.json", "..", ""}) {
        auto answer = call("load", {{"path", path}});
        EXPECT_FALSE(answer->ok) << path;
        EXPECT_NE(answer->payload.find("must be a plain file name"), std::string::npos) << answer->payload;
    }
    // From the data folder, `../auth.json` would land here, one level up.
    EXPECT_FALSE(fs::exists(dir.path / "data" / "auth.json"));
    // An id that no load has given out is answered with an error.
    EXPECT_FALSE(call("get", {{"rid", 99}, {"key", "k"}})->ok);
}

}  // namespace
}  // namespace tolvaris::fw
