/*
 * Maps a point to one of the maker's links through the inclusive rectangles of kAboutHotspots,
 * decides where the hand cursor shows, and turns a link into the target text configured for the
 * build.
 */
#include "core/app/about_links.h"

// The maker's addresses, as the build was configured (empty: not shown).
#include "about_links_config.h"

namespace rx350::shell {

namespace {
bool Inside(const AboutHotspot& h, int x, int y) {
    // All four edges are inclusive, so a point exactly on the right or bottom edge still counts as
    // inside.
    return x >= h.left && x <= h.right && y >= h.top && y <= h.bottom;
}
}  // namespace

std::optional<AboutLink> AboutLinkAt(int x, int y) {
    for (const auto& h : kAboutHotspots)
        if (Inside(h, x, y)) return h.link;
    return std::nullopt;
}

bool AboutHandCursorAt(int x, int y) {
    for (const auto& h : kAboutHotspots) {
        const bool website = h.link == AboutLink::Web || h.link == AboutLink::SecondWeb;
        // Web and SecondWeb hotspots never turn the cursor into a hand here; besides the other
        // hotspots, only the fixed rectangle below does.
        if (!website && Inside(h, x, y)) return true;
    }
    return x >= 142 && x <= 370 && y >= 319 && y <= 372;
}

std::string_view AboutLinkTarget(AboutLink link) {
    switch (link) {
        case AboutLink::Email:
            return RX350_ABOUT_EMAIL;
        case AboutLink::Web:
            return RX350_ABOUT_WEB;
        case AboutLink::SecondWeb:
            return RX350_ABOUT_SECOND_WEB;
        case AboutLink::InstantMessaging:
            return RX350_ABOUT_CHAT;
        case AboutLink::OnlineShop:
            return RX350_ABOUT_SHOP;
    }
    // Reached only for a value outside the listed enumerators, which gives an empty target.
    return {};
}

}  // namespace rx350::shell
