/*
 * Drives a text input one edit at a time and counts the edits it accepts; a refused edit does not
 * stop the ones after it.
 */
#include "testing/platform/ui/TextInputDriver.h"

namespace kestrevane::platform {

int TextInputDriver::type(TextInput& input, const std::string& text) {
    int accepted = 0;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length in UTF-8: 0xC3, which starts "é", is at least 0xC0 but
        // below 0xE0, so two bytes go in together. A sequence cut short at the end is passed as it
        // is.
        const std::size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (input.insertText(text.substr(i, n))) ++accepted;
        i += n;
    }
    return accepted;
}

std::vector<EditAction> TextInputDriver::editMenu(const View& responder) {
    static constexpr EditAction kMenuOrder[] = {EditAction::cut,    EditAction::copy,      EditAction::paste,
                                                EditAction::select, EditAction::selectAll, EditAction::deleteText};
    std::vector<EditAction> menu;
    for (EditAction action : kMenuOrder)
        if (responder.canPerformAction(action, &responder)) menu.push_back(action);
    return menu;
}

int TextInputDriver::deleteBackward(TextInput& input, int times) {
    int done = 0;
    for (int i = 0; i < times; ++i)
        if (input.deleteBackward()) ++done;
    return done;
}

} // namespace kestrevane::platform
