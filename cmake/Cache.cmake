# Where downloads are kept between builds: outside every build tree, so that
# each build and each clone shares one copy and a rebuild fetches nothing.
if(DEFINED ENV{XDG_CACHE_HOME})
    set(BUTTON_PRESS_CACHE_DEFAULT "$ENV{XDG_CACHE_HOME}/button-press")
else()
    set(BUTTON_PRESS_CACHE_DEFAULT "$ENV{HOME}/.cache/button-press")
endif()
# The project's own apt (cmake/scripts/debian-apt): its sources, lists and cache.
set(BUTTON_PRESS_APT_CACHE "${BUTTON_PRESS_CACHE_DEFAULT}/apt")
