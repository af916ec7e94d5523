#include "app/WindowApp.h"

#include "app/App.h"
#include "backends/sdl/SdlBackend.h"
#include "backends/sdl/SdlDevice.h"
#include "engine/Frame.h"
#include "engine/StartTimeline.h"

#include <chrono>
#include <future>

namespace kb {

void RunWindowFrames(App& app, SdlBackend& backend) {
    World& world = app.world();
    backend.Attach(&world);
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        const bool more = RunFrame(world, backend);
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        LogFrameTime(static_cast<long long>(world.frameCount()), took.count());
        if (!more) {
            break;
        }
        backend.WaitForNextFrame(world);
    }
    // Closing saves the way going to the background does, then as closing the app does.
    backend.PauseForClose();
    backend.Attach(nullptr);
    app.Close();
}

int RunWindow(const Options& options, std::ostream& err) {
    SdlBackend backend;
    App app(options);
    std::string error;
    // The data folder first: a second game on it is refused before any window opens.
    if (!app.OpenStore(error)) {
        err << "kelvblocks: " << error << "\n";
        return 1;
    }
    StartTimeline::Mark("store");
    // The catalogue is not needed before the first frame; it is read while the window and its
    // renderer are made. One that cannot be read is read again by Start, which says why. The
    // folder is looked up here: the window's start changes the environment for a moment (see
    // SdlBackend::WithoutComposeTable), and no other thread reads it meanwhile.
    auto catalogue = std::async(std::launch::async, [file = ContentDir() + "/catalogue.json"] {
        std::string ignored;
        return App::LoadCatalogue(file, ignored);
    });
    if (!backend.Open("Kelv Blocks", ContentDir(), error)) {
        err << "kelvblocks: " << error << "\n"
            << "  (no display? play a scripted session: kelvblocks --headless --script FILE)\n";
        return 1;
    }
    SdlDevice device;
    if (!options.lang.empty()) {
        device.SetLanguage(options.lang);
    }
    app.services().device = &device;
    app.services().audio = &backend.audio();
    if (auto loaded = catalogue.get()) {
        app.SetCatalogue(std::move(loaded));
    }
    if (!app.Start(error)) {
        err << "kelvblocks: " << error << "\n";
        return 1;
    }
    StartTimeline::Mark("started");
    RunWindowFrames(app, backend);
    return 0;
}

} // namespace kb
