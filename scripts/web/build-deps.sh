#!/usr/bin/env bash
# Builds the libraries the browser version links (SDL2, SDL2_ttf with HarfBuzz, SDL2_image,
# SDL2_mixer, FreeType, SQLite) with Debian's emcc from Debian's own source packages, into
# build-web/deps. Emscripten's ports would download from elsewhere, so none is used. Each step
# leaves a stamp; a second run only checks the stamps.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
web="$root/build-web"
src="$web/src"
out="$web/deps"
export NODE_PATH=/usr/share/nodejs
jobs=${KB_JOBS:-8}
# Small over fast: the page's size is what a phone waits for.
cflags=(-Os -fexceptions)
mkdir -p "$src" "$out/lib" "$out/include/SDL2" "$web/apt/lists/partial" "$web/apt/archives/partial"

stamp() { [ -f "$out/.$1.done" ]; }
done_() { touch "$out/.$1.done"; }

# Source packages through a private apt configuration whose deb-src entries take the URIs and
# suites of the machine's own apt sources, so nothing outside Debian's mirrors is asked.
if ! stamp sources; then
    : >"$web/apt/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        case "$f" in
        *.sources)
            awk '/^URIs:/{u=$2} /^Suites:/{s=""; for(i=2;i<=NF;i++) s=s" "$i} /^Components:/{c=""; for(i=2;i<=NF;i++) c=c" "$i}
                 /^$/{if(u!=""){n=split(s,a," "); for(i=1;i<=n;i++) print "deb-src " u " " a[i] c}; u=""}
                 END{if(u!=""){n=split(s,a," "); for(i=1;i<=n;i++) print "deb-src " u " " a[i] c}}' "$f" ;;
        *) sed -n 's/^deb \(.*\)$/deb-src \1/p' "$f" ;;
        esac
    done | grep -E 'debian' | sort -u >"$web/apt/sources.list"
    cat >"$web/apt/apt.conf" <<CONF
Dir::Etc::SourceList "$web/apt/sources.list";
Dir::Etc::SourceParts "/nonexistent";
Dir::State::Lists "$web/apt/lists";
Dir::Cache::Archives "$web/apt/archives";
CONF
    (cd "$src" && APT_CONFIG="$web/apt/apt.conf" apt-get update -qq &&
        APT_CONFIG="$web/apt/apt.conf" apt-get source -qq libsdl2 libsdl2-ttf libsdl2-image \
            libsdl2-mixer freetype harfbuzz sqlite3 >/dev/null)
    done_ sources
fi
dir() { find "$src" -maxdepth 1 -type d -name "$1-[0-9]*" | head -1; }
sdl="$(dir libsdl2)"
ttf="$(dir libsdl2-ttf)"
img="$(dir libsdl2-image)"
mix="$(dir libsdl2-mixer)"
ft="$(dir freetype)"
hb="$(dir harfbuzz)"
sq="$(dir sqlite3)"

if ! stamp sdl2; then
    emcmake cmake -S "$sdl" -B "$web/b/sdl2" -DCMAKE_BUILD_TYPE=MinSizeRel -DSDL_SHARED=OFF \
        -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF \
        -DSDL_HIDAPI=OFF -DCMAKE_INSTALL_PREFIX="$web/b/sdl2-inst" >/dev/null
    cmake --build "$web/b/sdl2" -j $jobs >/dev/null
    cmake --install "$web/b/sdl2" >/dev/null
    cp "$web"/b/sdl2-inst/lib/libSDL2.a "$out/lib/"
    cp "$web"/b/sdl2-inst/include/SDL2/*.h "$out/include/SDL2/"
    done_ sdl2
fi

# Only the font drivers and renderer the game's fonts need (TrueType and CFF OpenType, drawn
# smooth); the other formats' drivers would only make the page larger. The list replaces the
# module list in the unpacked source, which lives under build-web/ alone.
if ! stamp freetype_small; then
    cat >"$ft/include/freetype/config/ftmodule.h" <<'MODULES'
FT_USE_MODULE( FT_Module_Class, autofit_module_class )
FT_USE_MODULE( FT_Driver_ClassRec, tt_driver_class )
FT_USE_MODULE( FT_Driver_ClassRec, cff_driver_class )
FT_USE_MODULE( FT_Module_Class, psaux_module_class )
FT_USE_MODULE( FT_Module_Class, psnames_module_class )
FT_USE_MODULE( FT_Module_Class, pshinter_module_class )
FT_USE_MODULE( FT_Module_Class, sfnt_module_class )
FT_USE_MODULE( FT_Renderer_Class, ft_smooth_renderer_class )
FT_USE_MODULE( FT_Renderer_Class, ft_raster1_renderer_class )
MODULES
    rm -rf "$web/b/freetype" "$web/b/freetype-inst"
    emcmake cmake -S "$ft" -B "$web/b/freetype" -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF \
        -DFT_DISABLE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON -DFT_DISABLE_HARFBUZZ=ON \
        -DFT_DISABLE_BROTLI=ON -DCMAKE_INSTALL_PREFIX="$web/b/freetype-inst" >/dev/null
    cmake --build "$web/b/freetype" -j $jobs >/dev/null
    cmake --install "$web/b/freetype" >/dev/null
    cp "$web"/b/freetype-inst/lib/libfreetype.a "$out/lib/"
    done_ freetype_small
fi
ftinc="$web/b/freetype-inst/include/freetype2"

# The game's fonts are static OpenType ones shaped through FreeType: HarfBuzz's smallest
# configuration (no variations, colour, subsetting, AAT or fallback shaping) shapes them alike.
if ! stamp harfbuzz_tiny; then
    mkdir -p "$web/b/harfbuzz"
    em++ -Oz -fexceptions -std=c++17 -DHAVE_FREETYPE=1 -DHB_NO_MT -DHB_TINY -I"$ftinc" -fno-rtti \
        -c "$hb/src/harfbuzz.cc" -o "$web/b/harfbuzz/harfbuzz.o"
    rm -f "$out/lib/libharfbuzz.a"
    emar rcs "$out/lib/libharfbuzz.a" "$web/b/harfbuzz/harfbuzz.o"
    done_ harfbuzz_tiny
fi

if ! stamp sdl2_ttf; then
    mkdir -p "$web/b/ttf"
    emcc "${cflags[@]}" -DTTF_USE_HARFBUZZ=1 -I"$out/include/SDL2" -I"$ftinc" -I"$hb/src" \
        -c "$ttf/SDL_ttf.c" -o "$web/b/ttf/SDL_ttf.o"
    emar rcs "$out/lib/libSDL2_ttf.a" "$web/b/ttf/SDL_ttf.o"
    cp "$ttf/SDL_ttf.h" "$out/include/SDL2/"
    done_ sdl2_ttf
fi

if ! stamp sdl2_image; then
    mkdir -p "$web/b/image"
    objs=()
    for f in IMG IMG_png IMG_stb IMG_bmp; do
        emcc "${cflags[@]}" -DLOAD_PNG -DLOAD_BMP -DUSE_STBIMAGE -DSDL_IMAGE_SAVE_PNG=1 \
            -I"$out/include/SDL2" -I"$img" -c "$img/$f.c" -o "$web/b/image/$f.o"
        objs+=("$web/b/image/$f.o")
    done
    for f in IMG_avif IMG_gif IMG_jpg IMG_jxl IMG_lbm IMG_pcx IMG_pnm IMG_qoi IMG_svg IMG_tga \
        IMG_tif IMG_webp IMG_xcf IMG_xpm IMG_xv IMG_xxx; do
        emcc "${cflags[@]}" -I"$out/include/SDL2" -I"$img" -c "$img/$f.c" -o "$web/b/image/$f.o"
        objs+=("$web/b/image/$f.o")
    done
    emar rcs "$out/lib/libSDL2_image.a" "${objs[@]}"
    cp "$img/SDL_image.h" "$out/include/SDL2/"
    done_ sdl2_image
fi

# WAV, and Ogg Vorbis through the stb_vorbis decoder the source carries (the page's sounds are
# Vorbis: a fraction of the size of the desktop's WAV files).
if ! stamp sdl2_mixer_ogg; then
    rm -rf "$web/b/mixer"
    mkdir -p "$web/b/mixer"
    objs=()
    for f in mixer music effect_position effect_stereoreverse effects_internal utils \
        codecs/load_aiff codecs/load_voc codecs/music_wav codecs/mp3utils codecs/music_ogg_stb; do
        o="$web/b/mixer/$(basename "$f").o"
        emcc "${cflags[@]}" -DMUSIC_WAV -DMUSIC_OGG -DOGG_USE_STB -I"$out/include/SDL2" \
            -I"$mix/include" -I"$mix/src" -I"$mix/src/codecs" -c "$mix/src/$f.c" -o "$o"
        objs+=("$o")
    done
    emar rcs "$out/lib/libSDL2_mixer.a" "${objs[@]}"
    cp "$mix/include/SDL_mixer.h" "$out/include/SDL2/"
    done_ sdl2_mixer_ogg
fi

# Debian's SQLite source has no amalgamation; its own build makes one offline (needs tclsh).
# Without the parts the game's SQL never uses (JSON functions, UTF-16, tracing, EXPLAIN and
# the like), which the page would otherwise download.
if ! stamp sqlite_small; then
    mkdir -p "$web/b/sqlite"
    [ -f "$web/b/sqlite/sqlite3.c" ] ||
        (cd "$web/b/sqlite" && "$sq/configure" >/dev/null && make -j $jobs sqlite3.c >/dev/null)
    emcc -Oz -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_DEPRECATED \
        -DSQLITE_OMIT_SHARED_CACHE -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_OMIT_JSON \
        -DSQLITE_OMIT_UTF16 -DSQLITE_OMIT_TRACE -DSQLITE_OMIT_EXPLAIN -DSQLITE_OMIT_COMPLETE \
        -DSQLITE_OMIT_GET_TABLE -DSQLITE_OMIT_PROGRESS_CALLBACK -DSQLITE_OMIT_TCL_VARIABLE \
        -DSQLITE_OMIT_DECLTYPE -DSQLITE_OMIT_AUTHORIZATION -DSQLITE_DQS=0 -DSQLITE_OMIT_INTROSPECTION_PRAGMAS \
        -c "$web/b/sqlite/sqlite3.c" -o "$web/b/sqlite/sqlite3.o"
    rm -f "$out/lib/libsqlite3.a"
    emar rcs "$out/lib/libsqlite3.a" "$web/b/sqlite/sqlite3.o"
    cp "$web/b/sqlite/sqlite3.h" "$out/include/"
    done_ sqlite_small
fi

# The JSON library is header-only; its headers are copied so the browser build sees no other
# system header.
if ! stamp json; then
    cp -r /usr/include/nlohmann "$out/include/"
    done_ json
fi
echo "browser libraries ready in $out"
