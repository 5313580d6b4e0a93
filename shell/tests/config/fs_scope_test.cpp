/*
 * Checks FsScope against real folders, files and symbolic links on disk. The fixture builds a
 * fresh tree for each test, and the scope is made from the main window's capability plus a set of
 * app folders. The tests then put paths to allows() for a yes or no, or to resolve() for the path
 * the decision rests on. Links are created before the scope that has to see through them, and
 * allow_exact() adds single paths to a scope that already exists.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "test_support.h"
#include "tolvaris/config/capability.h"

namespace tolvaris {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view identifier = "com.brevanostile.client";

// GoogleTest constructs a new fixture for every test, so links made in one test are not there in
// the next. The tree goes away with m_root.
class FsScopeTest : public ::testing::Test {
protected:
    FsScopeTest()
    {
        fs::path const& root = m_root.path();
        m_folders.config = root / "config" / identifier;  // not created: the scope must not care
        // Both data folders are the same path here, so rules written for either one meet in a
        // single tree.
        m_folders.data = root / "data" / identifier;
        m_folders.local_data = m_folders.data;
        m_folders.cache = root / "cache" / identifier;
        m_folders.log = root / "state" / identifier / "logs";
        fs::create_directories(data() / "EBWebView" / "Default");
        fs::create_directories(data() / "sub");
        fs::create_directories(root / "outside");
        // This sibling's name begins with the whole identifier. A plain string prefix comparison
        // would take it for the data folder; only a comparison that respects the separator tells
        // them apart.
        fs::create_directories(root / "data" / (std::string(identifier) + "-evil"));
        std::ofstream(data() / "auth.json") << "{}";
    }

    fs::path const& root() const { return m_root.path(); }
    fs::path const& data() const { return m_folders.data; }
    // Returning the temporary directly means FsScope needs neither a copy nor a move constructor.
    FsScope make_scope() const { return FsScope(main_window_capability(), m_folders); }

    test::TemporaryFolder m_root;
    AppFolders m_folders;
};

TEST_F(FsScopeTest, AllowsTheAppFoldersAndDeniesTheWebViewData)
{
    struct Case {
        std::string path;  // below the test's root
        bool allowed;
    };
    std::string const id(identifier);
    // The spelling varies while the target stays the same, so the answer has to depend on where a
    // path ends up. For example "sub/../../" + id + "-evil/f" goes into sub, back to the data
    // folder, up to "data" and then into the sibling, which is refused.
    Case const cases[] {
        { "data/" + id, true },
        { "data/" + id + "/auth.json", true },
        { "data/" + id + "/new/deeper/file.txt", true },
        { "data/" + id + "//auth.json", true },
        { "data/" + id + "/./sub/../auth.json", true },
        { "data/" + id + "/", true },
        { "config/" + id + "/settings.json", true },
        { "cache/" + id + "/x", true },
        { "state/" + id + "/logs/today.log", true },
        { "state/" + id + "/other.log", false },
        { "state/" + id, false },
        // The web view's own data: the folder is the local data folder's, what is inside is not.
        { "data/" + id + "/EBWebView", true },
        { "data/" + id + "/EBWebView/Default/Cookies", false },
        { "data/" + id + "/EBWebView//Default/Cookies", false },
        { "data/" + id + "//EBWebView/x", false },
        { "data/" + id + "/./EBWebView/x", false },
        { "data/" + id + "/sub/../EBWebView/x", false },
        { "data/" + id + "/missing/../EBWebView/x", false },
        // Ways out.
        { "data/" + id + "/../../outside/f", false },
        { "data/" + id + "/sub/../../" + id + "-evil/f", false },
        { "data/" + id + "-evil/f", false },
        { "data/" + id + "-evil", false },
        { "data/" + id + "x/f", false },
        { "data", false },
        { "outside/f", false },
    };
    FsScope const scope = make_scope();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        // Joining with operator/ keeps doubled separators and dot components in the text, so the
        // scope receives them unnormalised.
        EXPECT_EQ(scope.allows(root() / c.path), c.allowed);
    }
    EXPECT_FALSE(scope.allows("/etc/passwd"));
    EXPECT_FALSE(scope.allows("/"));
    EXPECT_FALSE(scope.allows(""));
    // The part before the NUL names an allowed file, and system calls stop reading there. The
    // scope must judge the whole string and refuse it, or the path checked and the path opened
    // would differ.
    EXPECT_FALSE(scope.allows(std::string((data() / "auth.json").string() + std::string(1, '\0') + "x")));
}

TEST_F(FsScopeTest, ResolvesToTheNormalisedPath)
{
    FsScope const scope = make_scope();
    auto const resolved = scope.resolve(data() / "sub" / ".." / "." / "new.txt");
    ASSERT_TRUE(resolved);
    // new.txt does not exist, and canonical() fails on a missing path, so only the folder is made
    // canonical. This also keeps the test right where the temporary folder is itself reached
    // through a link.
    EXPECT_EQ(*resolved, fs::canonical(data()) / "new.txt");
}

TEST_F(FsScopeTest, SymbolicLinksAreFollowedBeforeMatching)
{
    fs::create_directory_symlink(root() / "outside", data() / "link-out");
    fs::create_symlink(root() / "outside" / "new.txt", data() / "dangling-out");
    // A relative target counts from the folder holding the link: two levels up from the data
    // folder is the root, so this too leads to "outside".
    fs::create_directory_symlink("../../outside", data() / "relative-out");
    // Leads to the parent "data", from which the "-evil" sibling can be reached without any ".."
    // in the path asked about.
    fs::create_directory_symlink("..", data() / "up");
    fs::create_directory_symlink(data() / "EBWebView", data() / "to-webview");
    fs::create_directory_symlink(data() / "sub", data() / "link-in");
    // The link points at itself, so following it never reaches a file. The scope has to give up
    // and refuse instead of running on.
    fs::create_symlink(data() / "loop", data() / "loop");
    FsScope const scope = make_scope();

    std::string const id(identifier);
    EXPECT_FALSE(scope.allows(data() / "link-out" / "f"));
    EXPECT_FALSE(scope.allows(data() / "link-out"));
    EXPECT_FALSE(scope.allows(data() / "dangling-out"));  // writing it would create outside/new.txt
    EXPECT_FALSE(scope.allows(data() / "relative-out" / "f"));
    EXPECT_FALSE(scope.allows(data() / "up" / (id + "-evil") / "f"));
    EXPECT_FALSE(scope.allows(data() / "to-webview" / "Cookies"));
    EXPECT_FALSE(scope.allows(data() / "loop"));
    EXPECT_FALSE(scope.allows(data() / "loop" / "f"));

    auto const inside = scope.resolve(data() / "link-in" / "f");
    ASSERT_TRUE(inside);
    EXPECT_EQ(*inside, fs::canonical(data()) / "sub" / "f");
    // "link-in/.." is the parent of the link's target, as the system would take it.
    auto const parent = scope.resolve(data() / "link-in" / ".." / "auth.json");
    ASSERT_TRUE(parent);
    EXPECT_EQ(*parent, fs::canonical(data()) / "auth.json");
}

TEST_F(FsScopeTest, FoldersReachedThroughALinkStillMatch)
{
    fs::create_directory_symlink(root() / "data", root() / "data-link");
    AppFolders folders = m_folders;
    // Both folders are set, so that the web view's data is looked for through the link as well.
    folders.data = folders.local_data = root() / "data-link" / identifier;
    FsScope const scope(main_window_capability(), folders);
    EXPECT_TRUE(scope.allows(root() / "data" / identifier / "auth.json"));
    EXPECT_TRUE(scope.allows(root() / "data-link" / identifier / "auth.json"));
    EXPECT_FALSE(scope.allows(root() / "data-link" / identifier / "EBWebView" / "x"));
}

TEST_F(FsScopeTest, AnUnsetFolderAllowsNothing)
{
    // Every folder but data stays empty. If an empty folder were simply put in front of a pattern,
    // the result could match from the file system's root, which is why "/" and "/tmp" are asked
    // about below.
    AppFolders folders;
    folders.data = data();
    FsScope const scope(main_window_capability(), folders);
    EXPECT_TRUE(scope.allows(data() / "auth.json"));
    EXPECT_FALSE(scope.allows("/"));
    EXPECT_FALSE(scope.allows(root() / "outside" / "f"));
    EXPECT_FALSE(scope.allows("/tmp"));
}

TEST_F(FsScopeTest, RelativePathsAreTakenFromTheWorkingFolder)
{
    // The working folder belongs to the whole process, so it is put back at the end; otherwise
    // later tests would start in a deleted folder. The checks are EXPECT, which carry on after a
    // failure and still reach that line.
    fs::path const previous = fs::current_path();
    fs::current_path(data());
    FsScope const scope = make_scope();
    EXPECT_TRUE(scope.allows("auth.json"));
    EXPECT_TRUE(scope.allows("./sub/x"));
    EXPECT_FALSE(scope.allows("../../outside/x"));
    EXPECT_FALSE(scope.allows("EBWebView/x"));
    fs::current_path(previous);
}

TEST_F(FsScopeTest, APathChosenInTheDialogBecomesWritable)
{
    FsScope scope = make_scope();
    fs::path const chosen = root() / "outside" / "export.pdf";
    // Refused beforehand, which shows that the later answers come from allow_exact() alone. The
    // file is never created, as when a save dialog names a new one.
    EXPECT_FALSE(scope.allows(chosen));
    scope.allow_exact(chosen);
    EXPECT_TRUE(scope.allows(chosen));
    EXPECT_TRUE(scope.allows(root() / "outside" / "." / "export.pdf"));
    EXPECT_TRUE(scope.allows(root() / "outside//export.pdf"));
    // Only that path: not its folder, its neighbours or anything below it.
    EXPECT_FALSE(scope.allows(root() / "outside"));
    EXPECT_FALSE(scope.allows(root() / "outside" / "export.pdf.bak"));
    EXPECT_FALSE(scope.allows(root() / "outside" / "other.pdf"));
    EXPECT_FALSE(scope.allows(chosen / "x"));
    // The deny list still wins.
    scope.allow_exact(data() / "EBWebView" / "picked");
    EXPECT_FALSE(scope.allows(data() / "EBWebView" / "picked"));
}

TEST_F(FsScopeTest, DialogPathsMayBeAddedWhileOthersAreChecked)
{
    FsScope scope = make_scope();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run. Everything
        // else is by reference, which holds since the threads are joined before those objects go.
        // The 4 × 200 paths are all different, so each thread checks an entry that only it added.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                fs::path const path = root() / "outside" / ("t" + std::to_string(t) + "-" + std::to_string(i));
                scope.allow_exact(path);
                EXPECT_TRUE(scope.allows(path));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Asked from the main thread, for the last path of the last worker: an entry added by one
    // thread must count for the others.
    EXPECT_TRUE(scope.allows(root() / "outside" / "t3-199"));
}

}  // namespace
}  // namespace tolvaris
