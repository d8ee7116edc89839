#pragma once

#include <functional>

// A change of theme shown as a short cross-fade: each open window keeps a picture of its old look on
// top and fades it out over Motion::kPropertyMs while the new theme is already in place underneath.
// The picture lets every click through. When the change leaves the theme as it was, or transitions are
// instant, nothing is laid over.
namespace ThemeCrossFade {

// Takes the pictures, runs `apply` (which switches the theme), then starts the fades.
void run(const std::function<void()>& apply);

}  // namespace ThemeCrossFade
