# The browser build's libraries (made by scripts/web/build-deps.sh) and the page's link options.
set(KB_WEB_DEPS "${CMAKE_SOURCE_DIR}/build-web/deps" CACHE PATH "Browser libraries built with emcc")
if(NOT EXISTS "${KB_WEB_DEPS}/lib/libSDL2.a")
    message(FATAL_ERROR "no browser libraries in ${KB_WEB_DEPS}: run scripts/web/build-deps.sh")
endif()

# Tests and benchmarks run on the desktop; the page is tested in a browser (tests/web).
set(KB_TESTS OFF)
set(KB_BENCH OFF)

# Code that throws needs exceptions switched on in emcc, at compile and link time; libc++ 13
# has only the experimental coroutine header, which its clang calls deprecated.
# EM_ASM names its arguments $0, $1, ...
add_compile_options(-Oz -fexceptions -Wno-dollar-in-identifier-extension
    "$<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-experimental-coroutine>")
add_link_options(-fexceptions)

# Linked by path: a -l name of an SDL companion makes emcc fetch its own port.
function(kb_web_library name)
    add_library(${name} INTERFACE IMPORTED GLOBAL)
    set(files)
    foreach(lib IN LISTS ARGN)
        list(APPEND files "${KB_WEB_DEPS}/lib/lib${lib}.a")
    endforeach()
    set_target_properties(${name} PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${KB_WEB_DEPS}/include/SDL2"
        INTERFACE_LINK_LIBRARIES "${files}"
        # Not a system folder: emcc puts its own SDL headers on the system path, and these must
        # be found first.
        SYSTEM OFF)
endfunction()
kb_web_library(PkgConfig::SDL2 SDL2)
kb_web_library(PkgConfig::SDL2_IMAGE SDL2_image SDL2)
kb_web_library(PkgConfig::SDL2_MIXER SDL2_mixer SDL2)
kb_web_library(PkgConfig::SDL2_TTF SDL2_ttf harfbuzz freetype SDL2)
add_library(PkgConfig::SQLITE3 INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::SQLITE3 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${KB_WEB_DEPS}/include"
    INTERFACE_LINK_LIBRARIES "${KB_WEB_DEPS}/lib/libsqlite3.a")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${KB_WEB_DEPS}/include")

# The page's content as scripts/web/stage-content.sh lays it out (its longer sounds compressed).
set(KB_WEB_CONTENT "${CMAKE_SOURCE_DIR}/build-web/content" CACHE PATH "The page's content folder")
if(NOT EXISTS "${KB_WEB_CONTENT}/catalogue.json")
    message(FATAL_ERROR "no page content in ${KB_WEB_CONTENT}: run scripts/web/stage-content.sh")
endif()

# The page: index.html from the own shell, the program, and the content as one preloaded file.
function(kb_web_page target)
    set(shell "${CMAKE_SOURCE_DIR}/web/shell.html")
    set(pre "${CMAKE_SOURCE_DIR}/web/pre.js")
    set(phone "${CMAKE_SOURCE_DIR}/web/phone.js")
    set_target_properties(${target} PROPERTIES OUTPUT_NAME index SUFFIX ".html"
        LINK_DEPENDS "${shell};${pre};${phone}")
    target_link_options(${target} PRIVATE
        "SHELL:--shell-file ${shell}" "SHELL:--pre-js ${pre}" "SHELL:--pre-js ${phone}" -sMINIFY_HTML=0
        # Small over fast at link time too: wasm-opt shrinks the program for the phone's network.
        -Oz -sENVIRONMENT=web
        -lidbfs.js -sFETCH=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB
        # SDL's audio resumes the browser's suspended audio on the first touch or key with these.
        "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${CMAKE_SOURCE_DIR}/web/library-funcs.json"
        "-sEXPORTED_FUNCTIONS=[\"_main\",\"_kb_state\",\"_kb_point\",\"_kb_wake\",\"_kb_set_upright\"]"
        "-sEXPORTED_RUNTIME_METHODS=[\"ccall\"]"
        "SHELL:--preload-file ${KB_WEB_CONTENT}@/content"
        "SHELL:--exclude-file *.md" "SHELL:--exclude-file *.txt"
        # The sounds come in a package of their own once the first frame is drawn (build.sh).
        "SHELL:--exclude-file */sounds/*")
    # A changed content file changes the page.
    file(GLOB_RECURSE content CONFIGURE_DEPENDS "${KB_WEB_CONTENT}/*")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${content}")
endfunction()
