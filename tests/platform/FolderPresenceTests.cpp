/*
 * Checks that FolderPresence, which remembers the names it has found in a folder, never answers
 * from a memory the disk has outgrown. The tests first ask for a name so that it is remembered,
 * then change the folder behind the object's back through FileManager or a plain rename, and ask
 * again. That first question matters: without it the second answer would come from a fresh look
 * and prove nothing about forgetting. The remembered() count shows what is held in memory apart
 * from what the disk would answer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KestrevaneSDK/platform/foundation/FileManager.h"
#include "KestrevaneSDK/platform/foundation/FolderPresence.h"

using namespace kestrevane;
using namespace kestrevane::platform;

namespace {

// Members are public because the change functions in the case table reach them through a
// FolderPresenceTest reference, which protected access would not allow from a test body.
class FolderPresenceTest : public ::testing::Test {
public:
    void SetUp() override {
        root = FileManager::cachesDirectory() + "/presence-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        files.removeItem(root);
        ASSERT_TRUE(files.createDirectory(folder(), true));
    }
    void TearDown() override { files.removeItem(root); }

    // Two levels below root, so that a test can also replace the parent and has room outside the
    // folder for what it moves away.
    std::string folder() const { return root + "/parent/cache"; }
    void write(const std::string& path) { ASSERT_TRUE(files.writeData(dataFromString("png"), path)); }
    void move(const std::string& from, const std::string& to) { ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0); }

    FileManager& files = FileManager::defaultManager();
    // One object serves a whole test, so in the case loop it carries its memory from one case into
    // the next.
    FolderPresence presence;
    std::string root;
};

} // namespace

// Once a name was seen, each way of making it disappear is noticed at the next look, and the
// file is found again once it is back.
TEST_F(FolderPresenceTest, ANameSeenOnceIsForgottenByEveryWayItCanDisappear) {
    struct Case {
        const char* name;
        std::function<void(FolderPresenceTest&)> change;
    };
    const std::vector<Case> cases = {
        {"file removed", [](FolderPresenceTest& t) { ASSERT_TRUE(t.files.removeItem(t.folder() + "/a.png")); }},
        {"file moved out", [](FolderPresenceTest& t) { t.move(t.folder() + "/a.png", t.root + "/a.png"); }},
        {"file renamed in place", [](FolderPresenceTest& t) { t.move(t.folder() + "/a.png", t.folder() + "/b.png"); }},
        {"folder removed and made again",
         [](FolderPresenceTest& t) {
             // The new folder has the old path but is a different, empty directory, so nothing
             // remembered from the old one may survive.
             ASSERT_TRUE(t.files.removeItem(t.folder()));
             ASSERT_TRUE(t.files.createDirectory(t.folder(), true));
         }},
        {"folder moved away, another in its place",
         [](FolderPresenceTest& t) {
             // The old directory lives on under its new path with a.png still in it. An answer
             // tied to that directory instead of the path would wrongly stay true.
             t.move(t.folder(), t.root + "/old-cache");
             ASSERT_TRUE(t.files.createDirectory(t.folder(), true));
         }},
        {"parent moved away, another in its place",
         [](FolderPresenceTest& t) {
             // Nothing inside the cache folder changes here, only the name of a folder above it,
             // so watching the folder's own entries is not enough.
             t.move(t.root + "/parent", t.root + "/old-parent");
             ASSERT_TRUE(t.files.createDirectory(t.folder(), true));
         }},
        {"parent moved away, nothing in its place",
         [](FolderPresenceTest& t) { t.move(t.root + "/parent", t.root + "/old-parent"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty folder. From the second case on, this also pulls the
        // folder away from a presence that still remembers keep.png or a.png.
        files.removeItem(root);
        ASSERT_TRUE(files.createDirectory(folder(), true));
        write(folder() + "/a.png");
        write(folder() + "/keep.png");
        ASSERT_TRUE(presence.contains(folder(), "a.png"));
        ASSERT_TRUE(presence.contains(folder(), "keep.png"));

        c.change(*this);
        // Asked once, without waiting or retrying: the change has to count at the very next look.
        EXPECT_FALSE(presence.contains(folder(), "a.png"));

        // Succeeds whether or not the folder is there, and makes it again for the last case, which
        // leaves nothing at the path.
        ASSERT_TRUE(files.createDirectory(folder(), true));
        write(folder() + "/a.png");
        EXPECT_TRUE(presence.contains(folder(), "a.png")) << "back again";
    }
}

// Notices of several lengths read in one go each forget their own name, and only it.
TEST_F(FolderPresenceTest, NoticesReadTogetherEachForgetTheirOwnName) {
    // The three names removed below are 1, 35 and 6 characters long, so stepping from one notice
    // to the next by a fixed size would misread them.
    const std::vector<std::string> names = {"x", "{{@resource:a-rather-long-key}}.png", "yy.png", "keep.png", "stay.png"};
    for (const auto& name : names) write(folder() + "/" + name);
    // The views point into names, which must stay alive and unchanged while asked is in use.
    std::vector<std::string_view> asked(names.begin(), names.end());
    ASSERT_EQ(presence.containsAll(folder(), asked), std::vector<bool>(names.size(), true));
    ASSERT_EQ(presence.remembered(folder()), names.size());

    // Nothing is asked between these changes, so their notices pile up until the next call.
    for (const char* name : {"x", "{{@resource:a-rather-long-key}}.png", "yy.png"}) {
        ASSERT_TRUE(files.removeItem(folder() + "/" + name));
    }
    move(folder() + "/keep.png", folder() + "/kept.png");
    // Five names less three removed and one renamed leaves one. The count is asked first, so it
    // has to take in the waiting notices itself.
    EXPECT_EQ(presence.remembered(folder()), 1u) << "only stay.png is left in memory";
    EXPECT_EQ(presence.containsAll(folder(), asked), (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(FolderPresenceTest, AnswersForManyNamesInOrderAndRemembersNoAbsence) {
    write(folder() + "/one");
    write(folder() + "/three");
    using namespace std::string_view_literals;
    // The last name is a view of five characters. Cut at its zero byte it would read "one", which
    // exists, and the answer would be wrongly true.
    EXPECT_EQ(presence.containsAll(folder(), {"one", "two", "three", "", "..", "one\0x"sv}),
              (std::vector<bool>{true, false, true, false, true, false}))
        << "\"..\" is the parent folder: there, but never remembered; a zero byte names nothing";

    write(folder() + "/two");
    EXPECT_EQ(presence.containsAll(folder(), {"two"}), std::vector<bool>{true}) << "a name found missing is looked up again";

    ASSERT_TRUE(files.removeItem(folder() + "/one"));
    EXPECT_EQ(presence.containsAll(folder(), {"one", "two", "three"}), (std::vector<bool>{false, true, true}));
}

TEST_F(FolderPresenceTest, PathsBelowTheFolderAndOtherFoldersAreLookedAtEachTime) {
    ASSERT_TRUE(files.createDirectory(folder() + "/sub", false));
    write(folder() + "/sub/deep.png");
    ASSERT_TRUE(presence.contains(folder(), "sub/deep.png"));
    ASSERT_TRUE(files.removeItem(folder() + "/sub/deep.png"));
    EXPECT_FALSE(presence.contains(folder(), "sub/deep.png")) << "a removal below the folder is not noticed on it";

    // Moving the watch to another folder and back forgets what the first one held.
    write(folder() + "/a.png");
    const std::string other = root + "/other";
    ASSERT_TRUE(files.createDirectory(other, false));
    write(other + "/a.png");
    ASSERT_TRUE(presence.contains(folder(), "a.png"));
    // This question moves the watch away from the first folder, so the removal below goes
    // unwatched and a.png must already be forgotten there.
    ASSERT_TRUE(presence.contains(other, "a.png"));
    ASSERT_TRUE(files.removeItem(folder() + "/a.png"));
    EXPECT_FALSE(presence.contains(folder(), "a.png"));
    EXPECT_FALSE(presence.contains(root + "/missing", "a.png")) << "a missing folder holds nothing";
}
