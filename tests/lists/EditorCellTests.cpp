// The library's editor cell: its look from the entry object's appearance (with and without
// editor cell settings, on light and dark frames, at border radii down to square corners),
// read once when a cell is made, and the nib the lists register it by.
#include <gtest/gtest.h>

#include "KestrevaneSDK/core/Kestrevane.h"
#include "KestrevaneSDK/lists/EditorCell.h"
#include "KestrevaneSDK/platform/ui/CollectionView.h"
#include "KestrevaneSDK/platform/ui/CollectionViewFlowLayout.h"

namespace kestrevane::testing {
namespace {

// The cell reads its look from the shared entry object, which outlives a test. Replacing that
// object both before and after each test gives every case the default appearance to start from and
// leaves no colours or radii behind for other suites.
class EditorCellLook : public ::testing::Test {
protected:
    void SetUp() override { Kestrevane::setShared(std::make_shared<Kestrevane>()); }
    void TearDown() override { Kestrevane::setShared(std::make_shared<Kestrevane>()); }

    // Makes the cell through the prototype's makeCell instead of using the constructed object
    // itself, because the outlets checked below belong to a made cell. The cast gives null if
    // something other than an editor cell comes back, so callers assert the result first.
    static std::shared_ptr<EditorCell> madeCell() {
        return std::dynamic_pointer_cast<EditorCell>(EditorCell().makeCell());
    }
};

TEST_F(EditorCellLook, FollowsTheAppearanceWhenMade) {
    // A coloured picture: drawn as a template, the icon takes the settings' colour instead.
    const auto picture = platform::Image::rendered({20, 20});
    const platform::Color purple{0.4, 0.1, 0.6, 1};
    const platform::Color orange{1, 0.5, 0, 1};
    // The settings flag, border and radius are inputs; cornerRadius, frame and tint are what the
    // cell must show. The corner is the border radius less 4 and not below zero: 16 gives 12, 4
    // gives 0, and 2 also gives 0. Without settings the frame takes the border colour and the icon
    // contrasts with it, black on white(0.8) but white on white(0.5). With settings, purple and
    // orange apply whatever the border.
    const struct {
        const char* label;
        bool settings;
        platform::Color border;
        double radius;
        double cornerRadius;
        platform::Color frame;
        platform::Color tint;
    } cases[] = {
        {"defaults: black frame, white icon", false, platform::Color::black(), 16, 12, platform::Color::black(), platform::Color::white()},
        {"white frame: black icon", false, platform::Color::white(), 16, 12, platform::Color::white(), platform::Color::black()},
        {"light grey frame: black icon", false, platform::Color::white(0.8), 4, 0, platform::Color::white(0.8), platform::Color::black()},
        {"mid grey is not light: white icon", false, platform::Color::white(0.5), 2, 0, platform::Color::white(0.5), platform::Color::white()},
        {"settings on a dark border", true, platform::Color::black(), 16, 12, purple, orange},
        {"settings on a light border", true, platform::Color::white(), 4, 0, purple, orange},
        {"settings, radius under 4: square", true, platform::Color::white(), 2, 0, purple, orange},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto& entry = Kestrevane::shared();
        // All three values are written for every row, including an explicit nullopt for the
        // settings, so no row inherits from the one before. They have to be set before madeCell,
        // which is when the cell reads them.
        entry.cellBorderColor = c.border;
        entry.cellBorderRadius = c.radius;
        entry.editorCellSettings = c.settings ? std::optional<EditorCellSettings>(EditorCellSettings{purple, orange, picture})
                                              : std::nullopt;
        auto cell = madeCell();
        ASSERT_TRUE(cell);
        // The outlets are weak pointers. Locking them into locals keeps the views alive for the
        // checks and lets one assertion cover a missing connection before anything is
        // dereferenced.
        auto framer = cell->framerView.lock();
        auto container = cell->containerView.lock();
        auto icon = cell->imageView.lock();
        ASSERT_TRUE(framer && container && icon) << "the nib connects every outlet";
        // Frame and container must share one radius; if only one of them changed, their corners
        // would no longer match.
        EXPECT_EQ(framer->layer()->cornerRadius(), c.cornerRadius);
        EXPECT_EQ(container->layer()->cornerRadius(), c.cornerRadius);
        EXPECT_EQ(framer->backgroundColor(), std::optional<platform::Color>(c.frame));
        EXPECT_EQ(icon->tintColor(), c.tint);
        EXPECT_EQ(icon->contentMode(), platform::ContentMode::center);
        ASSERT_TRUE(icon->image());
        // With settings the icon must be in template mode, since that is what lets the tint
        // replace the picture's own colours; the 20 by 20 size ties it to the picture supplied.
        // Without settings the named image is used and keeps its automatic mode.
        if (c.settings) {
            EXPECT_EQ(icon->image()->renderingMode(), platform::Image::RenderingMode::alwaysTemplate);
            EXPECT_EQ(icon->image()->size(), picture->size());
        } else {
            EXPECT_EQ(icon->image()->name(), "EditorIcon");
            EXPECT_EQ(icon->image()->renderingMode(), platform::Image::RenderingMode::automatic);
        }
    }
}

TEST_F(EditorCellLook, IsReadOnceSoLaterChangesReachOnlyNewCells) {
    auto& entry = Kestrevane::shared();
    auto lists = std::make_shared<platform::CollectionView>(platform::Rect(0, 0, 320, 120),
                                                            std::make_shared<platform::CollectionViewFlowLayout>());
    // Held through the base type, so the reuse identifier and the nib are reached the way a list
    // reaches them, without knowing the concrete cell.
    const std::shared_ptr<const CellPrototype> prototype = std::make_shared<EditorCell>();
    // Registration has to come before the first dequeue, which finds the nib by the identifier
    // "EditorCell".
    registerCellPrototype(*lists, prototype);
    EXPECT_EQ(prototype->cellReuseIdentifier(), "EditorCell");
    ASSERT_TRUE(prototype->cellNib());
    EXPECT_EQ(prototype->cellNib()->name(), "EditorCell");

    auto first = std::dynamic_pointer_cast<EditorCell>(lists->dequeueReusableCell("EditorCell", {0, 0}));
    ASSERT_TRUE(first) << "the registered nib makes editor cells";
    // The appearance changes between the two dequeues while the first cell is still held, so the
    // second has to be a different cell that reads the new values.
    entry.cellBorderColor = platform::Color::white();
    entry.cellBorderRadius = 24;
    auto second = std::dynamic_pointer_cast<EditorCell>(lists->dequeueReusableCell("EditorCell", {0, 1}));
    ASSERT_TRUE(second);
    // The first cell keeps the default black frame and its corner of 12. The second shows the new
    // look: a corner of 24 - 4 = 20, a white frame and therefore a black icon.
    EXPECT_EQ(first->framerView.lock()->backgroundColor(), std::optional<platform::Color>(platform::Color::black()));
    EXPECT_EQ(first->framerView.lock()->layer()->cornerRadius(), 12);
    EXPECT_EQ(second->framerView.lock()->backgroundColor(), std::optional<platform::Color>(platform::Color::white()));
    EXPECT_EQ(second->framerView.lock()->layer()->cornerRadius(), 20);
    EXPECT_EQ(second->imageView.lock()->tintColor(), platform::Color::black());
}

// A null icon in the settings does not bring back the default "EditorIcon": the image view exists
// but holds no image, while the frame colour from the settings still applies.
TEST_F(EditorCellLook, SettingsWithoutAnIconLeaveTheIconEmpty) {
    Kestrevane::shared().editorCellSettings = EditorCellSettings{platform::Color::white(), platform::Color::black(), nullptr};
    auto cell = madeCell();
    ASSERT_TRUE(cell);
    EXPECT_FALSE(cell->imageView.lock()->image());
    EXPECT_EQ(cell->framerView.lock()->backgroundColor(), std::optional<platform::Color>(platform::Color::white()));
}

} // namespace
} // namespace kestrevane::testing
