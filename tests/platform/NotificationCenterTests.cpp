/*
 * Exercises a publish/subscribe centre whose post() runs the matching callbacks before it returns,
 * so each test can compare a plain list of calls straight after posting. A registration may be
 * narrowed by name, by observed object and by an owner pointer, and it is taken back by its token,
 * by its owner or by a scoped token object. Callbacks write to variables on the test's stack by
 * reference, which works because each centre lives inside the same test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KestrevaneSDK/platform/foundation/NotificationCenter.h"

using namespace kestrevane::platform;

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrderWithUserInfo) {
    NotificationCenter center;
    std::vector<std::string> calls;
    int ownerA = 0, ownerB = 0;
    center.addObserver("Update", [&](const Notification& n) {
        calls.push_back("a:" + userInfoValue<std::string>(n.userInfo, "message").value_or("?"));
    }, &ownerA);
    center.addObserver("Update", [&](const Notification&) { calls.push_back("b"); }, &ownerB);
    center.addObserver("Other", [&](const Notification&) { calls.push_back("other"); }, &ownerA);
    // The empty name catches posts of every name. This registration has no owner, so removing by
    // &ownerA below leaves it in place.
    center.addObserver("", [&](const Notification& n) { calls.push_back("all:" + n.name); });

    center.post("Update", {{"message", std::string("hello")}});
    EXPECT_EQ(calls, (std::vector<std::string>{"a:hello", "b", "all:Update"}));

    calls.clear();
    // Drops both of ownerA's registrations, the one for Update and the one for Other, so the later
    // post of Other reaches just the catch-all observer.
    center.removeObserver(&ownerA);
    center.post("Update");
    center.post("Other");
    EXPECT_EQ(calls, (std::vector<std::string>{"b", "all:Update", "all:Other"}));
}

TEST(NotificationCenter, ObserverRemovedDuringAPostGetsNothingFurther) {
    NotificationCenter center;
    std::vector<std::string> calls;
    // Declared before the first callback because that callback captures it by reference; the
    // second registration fills it in before the first post reads it.
    NotificationCenter::Token second = 0;
    center.addObserver("N", [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(second);
    });
    second = center.addObserver("N", [&](const Notification&) { calls.push_back("second"); });
    {
        // Registers last and unregisters itself when the block ends. The first post therefore
        // gives first and scoped, the second post gives first alone, which adds up to the three
        // calls expected below.
        ObserverToken scoped(center, center.addObserver("N", [&](const Notification&) {
            calls.push_back("scoped");
        }));
        center.post("N");
    }
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "scoped", "first"}));
    EXPECT_EQ(center.observerCount("N"), 1u);
}

TEST(NotificationCenter, RemovesAnOwnersObserversOfOneNameOnly) {
    NotificationCenter center;
    std::vector<std::string> calls;
    int owner = 0, other = 0;
    center.addObserver("A", [&](const Notification&) { calls.push_back("owner:A"); }, &owner);
    center.addObserver("B", [&](const Notification&) { calls.push_back("owner:B"); }, &owner);
    center.addObserver("A", [&](const Notification&) { calls.push_back("other:A"); }, &other);

    center.removeObserver(&owner, "A");
    center.removeObserver(nullptr, "B");  // no owner: removes nothing
    center.post("A");
    center.post("B");
    EXPECT_EQ(calls, (std::vector<std::string>{"other:A", "owner:B"}));
    EXPECT_EQ(center.observerCount("A"), 1u);
}

// A poster may skip building a notification nobody would receive, so the answer must match
// delivery exactly: by name, by the catch-all name, and by the observed object.
TEST(NotificationCenter, HasObserverAgreesWithDelivery) {
    int sender = 0, otherSender = 0;
    struct Case {
        const char* observed;
        const void* observedObject;
        const char* posted;
        const void* postedObject;
    };
    const Case cases[] = {
        {"A", nullptr, "A", nullptr},       {"A", nullptr, "A", &sender},
        {"A", nullptr, "B", nullptr},       {"", nullptr, "B", nullptr},
        {"", &sender, "B", &sender},        {"", &sender, "B", &otherSender},
        {"A", &sender, "A", nullptr},       {"A", &sender, "A", &sender},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.observed) + " -> " + c.posted);
        NotificationCenter center;
        // With nothing registered the answer has to be no, so a yes further down can come from
        // this case's observer alone.
        EXPECT_FALSE(center.hasObserver(c.posted, c.postedObject));
        int delivered = 0;
        NotificationCenter::Token token =
            center.addObserver(c.observed, [&](const Notification&) { ++delivered; }, nullptr, c.observedObject);
        center.post(c.posted, {}, c.postedObject);
        // For an observer of A from &sender and a post of A without an object, delivered stays 0
        // and hasObserver must be false; for an observer of A without an object and a post from
        // &sender, delivered is 1 and it must be true.
        EXPECT_EQ(center.hasObserver(c.posted, c.postedObject), delivered == 1);
        center.removeObserver(token);
        EXPECT_FALSE(center.hasObserver(c.posted, c.postedObject));
    }
}

// Observers of one name and of every name, added in turns, hear a post in the order they were
// added; an observer of one sender hears only that sender.
TEST(NotificationCenter, NamedAndEveryNameObserversKeepTheirOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    int sender = 0, stranger = 0;
    center.addObserver("", [&](const Notification&) { calls.push_back("every-1"); });
    center.addObserver("N", [&](const Notification&) { calls.push_back("named-1"); });
    center.addObserver("", [&](const Notification&) { calls.push_back("every-2"); });
    center.addObserver("N", [&](const Notification&) { calls.push_back("named-sender"); }, nullptr, &sender);
    center.addObserver("N", [&](const Notification&) { calls.push_back("named-2"); });
    center.post("N", {}, &sender);
    EXPECT_EQ(calls, (std::vector<std::string>{"every-1", "named-1", "every-2", "named-sender", "named-2"}));
    calls.clear();
    center.post("N", {}, &stranger);
    EXPECT_EQ(calls, (std::vector<std::string>{"every-1", "named-1", "every-2", "named-2"}));
    calls.clear();
    // The posted name equals the catch-all name here, so a lookup that gathered named and
    // catch-all matches separately would call these two observers twice.
    center.post("");
    EXPECT_EQ(calls, (std::vector<std::string>{"every-1", "every-2"})) << "each observer once";
}
