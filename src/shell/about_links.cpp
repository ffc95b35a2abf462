/*
 * Maps a point on the About picture to a link and its target, and decides where the pointer turns
 * into a hand. Hotspots are tried in table order, so the first one containing the point wins. Each
 * target comes from a build-time macro with a fallback.
 */
#include "shell/about_links.h"

// The maker's addresses. The build passes any set with -DRX350_ABOUT_EMAIL=... and its kin.
#ifndef RX350_ABOUT_EMAIL
#define RX350_ABOUT_EMAIL "mailto:sales@example.com"
#endif
#ifndef RX350_ABOUT_WEB
#define RX350_ABOUT_WEB "https://www.example.com/"
#endif
#ifndef RX350_ABOUT_SECOND_WEB
#define RX350_ABOUT_SECOND_WEB "https://www.example.net/"
#endif
#ifndef RX350_ABOUT_CHAT
#define RX350_ABOUT_CHAT "xmpp:support@example.com?message"
#endif
#ifndef RX350_ABOUT_SHOP
#define RX350_ABOUT_SHOP "https://shop.example.com/chat"
#endif

namespace rx350::shell {

namespace {
bool Inside(const AboutHotspot& h, int x, int y) {
    // The edges are inclusive, so a point exactly on the right or bottom edge counts as inside.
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
        // Website hotspots never set the hand here; only other hotspots and the fixed rectangle
        // below do.
        const bool website = h.link == AboutLink::Web || h.link == AboutLink::SecondWeb;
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
    // Reached only for a value outside the listed links, and gives an empty target.
    return {};
}

}  // namespace rx350::shell
