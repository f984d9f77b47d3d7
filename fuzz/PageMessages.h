#pragma once
// What the harnesses of the pages' script-message tables share: reading an input as the
// messages a page script posts, and running the library's main queue on a virtual clock.
//
// An input holds up to `maximumMessages` records separated by a zero byte. A record is:
//   - one byte naming the message: `names[byte % names.size()]`, or for 0xFF the record's text
//     up to its first line feed (so a seed can spell a name out);
//   - one byte of form: bit 0 set posts from a sub-frame; bits 1-2 pick the body:
//       0 the rest as a text, 1 the rest read as JSON by the JSON library as it is (its text
//       when it is none), 2 null, 3 the rest as a number (other bits are ignored: a seed writes
//       a main-frame text as 0x08, since a zero byte would end the record);
//   - the rest: the body.
// Texts are made valid UTF-8 first, as a web engine hands a script's texts over.
//
// The harness owns nothing of the library but what it makes; no network is reached (the
// library has no service key, so every request is refused before it is sent).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KestrevaneSDK/platform/web/ScriptMessage.h"

namespace kestrevane::fuzz {

constexpr std::size_t maximumMessages = 16;

/// The messages an input holds, for a table with `names`.
std::vector<platform::ScriptMessage> scriptMessages(const std::uint8_t* data, std::size_t size,
                                                    const std::vector<std::string>& names);

/// Once per process: a private home, the virtual clock, logging off, no service key.
void preparePages();

/// Runs what the messages left on the main queue, then `seconds` of virtual time, then drops
/// whatever is still pending so that the next input starts clean.
void settlePages(double seconds = 0.5);

} // namespace kestrevane::fuzz
