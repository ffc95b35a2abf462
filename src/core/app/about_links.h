// The five links of the About window: where they lie on the picture, which cursor shows over
// them, and where they lead.
#pragma once

#include <optional>
#include <string_view>

namespace rx350::shell {

// In the order a click tests them.
enum class AboutLink { Email, Web, SecondWeb, InstantMessaging, OnlineShop };

struct AboutHotspot {
    AboutLink link;
    int left, right, top, bottom;  // picture coordinates, bounds inclusive
};

inline constexpr AboutHotspot kAboutHotspots[] = {
    {AboutLink::Email, 142, 341, 232, 262},      {AboutLink::Web, 142, 370, 318, 345},
    {AboutLink::SecondWeb, 142, 370, 346, 372},  {AboutLink::InstantMessaging, 142, 255, 200, 230},
    {AboutLink::OnlineShop, 142, 260, 288, 317},
};

// The link a click at (x, y) opens, if any.
std::optional<AboutLink> AboutLinkAt(int x, int y);

// Whether the pointer at (x, y) shows the hand. The two web-site rectangles count without their
// top row (y 318).
bool AboutHandCursorAt(int x, int y);

// The configured address of a link (CMake cache variables RX350_ABOUT_*); empty when the build set
// none, and the window then shows no link there.
std::string_view AboutLinkTarget(AboutLink link);

}  // namespace rx350::shell
