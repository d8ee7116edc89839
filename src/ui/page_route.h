#pragma once

// How a page enters and leaves a navigator.
enum class RouteTransition {
    Slide,  // horizontal slide from the right edge; the page below moves a third to the left
    Fade,   // fades in and out over the page below
    None,
};

struct RouteOptions {
    RouteTransition transition = RouteTransition::Slide;
    // An opaque page hides the page below once it is in place; a translucent one (full-screen media with
    // its own barrier) keeps it drawn.
    bool opaque = true;
    // A sealed route (the lock screen) stays on top: pop() from anywhere refuses it and pages pushed
    // meanwhile go beneath it, until its page unseals it (Navigator::unseal).
    bool sealed = false;
};
