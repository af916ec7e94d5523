#pragma once
#include "engine/Behaviour.h"
#include "engine/EngineServices.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Node.h"
#include "engine/Picture.h"
#include "engine/Routine.h"
#include "engine/Sprite.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kb {

class KeyValueStore;
struct CanvasLayout;
class SpriteRenderer;
class BoxCollider;
class ParticleEmitter;

// The running engine: the scene tree, the frame clock, input, routines and the main-thread queue,
// with the engine's services handed in by the app. One world is current at a time; the game's
// class-wide state refers to it.
//
// A frame: input → created and first-frame calls → pointer events on colliders → every-frame
// calls → routines → main-thread queue. The backend draws after Step returns.
// A scene loading in the background: built inactive, switched to when activation is allowed.
struct SceneLoad {
    std::string name;
    // Held (false): the scene is built but waits; the switch follows in the frame it is released.
    bool allowSceneActivation = true;
    // 0.9 once built (waiting for activation), 1 once switched to.
    float progress = 0;
    bool isDone = false;
    Node* root = nullptr;
};

class World {
  public:
    explicit World(EngineServices services = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world being run, for the game's class-wide code; there must be one (checked in every
    // build, not only with assertions on).
    static World& Current();
    static bool HasCurrent();

    // Every entry is set (see EngineServices), the store aside.
    const EngineServices& services() const { return services_; }

    Node* CreateRoot(const std::string& name);
    const std::vector<std::unique_ptr<Node>>& roots() const { return roots_; }
    Node* Find(const std::string& path) const;

    void Step(float deltaTime);

    // Scenes by name: a builder makes the scene's root and everything under it.
    using SceneBuilder = std::function<Node*(World&)>;
    void RegisterScene(const std::string& name, SceneBuilder build);
    // Starts loading a registered scene: it is built at the end of this or the next frame,
    // inactive; once built and allowed, the next frame's end destroys every root not kept
    // (DontDestroyOnLoad) and activates the new one. None when the name is not registered.
    std::shared_ptr<SceneLoad> LoadSceneAsync(const std::string& name);
    // The root survives scene switches.
    void DontDestroyOnLoad(Node* root);

    float deltaTime() const { return deltaTime_; }
    double time() const { return time_; }
    std::int64_t frameCount() const { return frame_; }
    int targetFrameRate = 60;

    Input input;
    Camera camera;
    SpriteTable sprites;
    // The services' store under the short name the game uses; may be none.
    KeyValueStore*& store;
    std::string sceneName;

    // Thread-safe: runs the function on the main thread in the next frame's queue step.
    void Post(std::function<void()> fn);
    // A GET through the services' client; `done` runs on the main thread in a later frame.
    // Decodes a picture from outside within `limits`, off the main thread where the program has a
    // background runner; the picture (or none, and why) comes back through the queue, in a frame.
    void
    DecodePicture(std::string bytes, const PictureLimits& limits,
                  std::function<void(std::shared_ptr<const Picture>, const std::string&)> done);
    void HttpGet(const std::string& url, HttpClient::Completion done);
    void WriteLog(const std::string& line) const;

    // A store commit that must be made before this frame ends (a finished drop's): the write
    // runs, then the writes go to the store's thread to be committed. Asked for inside a frame,
    // it is made at the frame's end,
    // so the step that asked for it stays short and the next frame still finds it committed;
    // asked for outside any frame, at once. A write asked for twice (the same function with the
    // same context) runs once.
    using CommitWrite = void (*)();
    void CommitBeforeFrameEnd(CommitWrite write = nullptr);
    // The write of an object: called with its context.
    using ContextWrite = void (*)(void* context);
    void CommitBeforeFrameEnd(ContextWrite write, void* context);
    // Makes the commit asked for in this frame now; false when none was asked for.
    bool MakeFrameCommit();
    bool frameCommitPending() const { return commitAsked_; }
    // The span of one frame's work, for code that runs a frame's parts without Step (a
    // benchmark): commits asked for inside it are made when the outermost scope ends.
    class FrameScope {
      public:
        explicit FrameScope(World& world) : world_(world) { ++world_.frameDepth_; }
        ~FrameScope() {
            if (--world_.frameDepth_ == 0) {
                world_.MakeFrameCommit();
            }
        }
        FrameScope(const FrameScope&) = delete;
        FrameScope& operator=(const FrameScope&) = delete;

      private:
        World& world_;
    };

    void SetAppPaused(bool paused);
    bool appPaused() const { return paused_; }
    void Quit() { quit_ = true; }
    bool quitRequested() const { return quit_; }

    const std::vector<SpriteRenderer*>& renderers() const { return renderers_; }
    const std::vector<BoxCollider*>& colliders() const { return colliders_; }
    // True from a touch that went down on a canvas's collider until that touch ends: it belongs
    // to that control (a button, a panel, an ad, a shade), and what reads the raw touch to act
    // on the world below leaves it alone.
    bool touchOnCanvas() const { return touchOnCanvas_; }
    // How far a finger may wander between press and release for the press to stay a click, as a
    // share of the viewport's height: beyond it the press was a drag.
    static constexpr float kClickSlop = 0.025f;
    const std::vector<ParticleEmitter*>& emitters() const { return emitters_; }
    // The canvases' widgets (see CanvasLayout), made again when first asked for after the tree's
    // shape changed: a node added, shown, hidden, moved or gone, a component added or gone.
    const CanvasLayout& canvasLayout() const;
    // Counts those changes.
    std::uint64_t shapeChanges() const { return shape_; }

    // Routine bookkeeping used by Behaviour.
    RoutineId StartRoutine(Behaviour* owner, Routine&& routine);
    void StopRoutines(Behaviour* owner, RoutineId id = 0);
    void StopRoutinesUnder(Node* node);
    std::size_t runningRoutines() const;
    // Ends every routine at once, as stopping each would; for runs where nothing is shown and
    // frames are not stepped, so effects do not pile up. Does nothing inside a routine step.
    void EndRoutines();
    // For runs that never step a frame: a routine runs its first step and ends where it first
    // waits, as EndRoutines would end it, without taking a slot.
    bool endRoutinesAtFirstWait = false;

  private:
    struct NullServices;
    std::unique_ptr<NullServices> nulls_;
    EngineServices services_;

    friend class Node;
    friend class Behaviour;
    void Register(Component* c);
    void Activated() { ++activations_; }
    void Reshaped() { ++shape_; }
    void Forget(Component* c);
    void StepRoutines();
    void RunCreated();
    void DispatchPointer();
    void Resume(std::size_t index);
    void Sweep();
    void StepSceneLoad();

    struct Slot {
        Behaviour* owner;
        Routine::Handle handle;
        RoutineId id;
        std::int64_t lastFrame;
        bool cancelled = false;
        bool running = false;
        bool counted = true; // still in its owner's count of running routines
    };

    std::vector<std::unique_ptr<Node>> roots_;
    std::uint64_t shape_ = 0;
    mutable std::unique_ptr<CanvasLayout> canvasLayout_;
    mutable std::uint64_t canvasLayoutShape_ = 0;
    std::vector<Behaviour*> behaviours_;
    std::vector<Behaviour*> updaters_; // the behaviours with an Update of their own, in order
    // Counts what can wake a behaviour: one added, a node shown or moved to another parent.
    std::uint64_t activations_ = 0;
    std::uint64_t awakeLookAt_ = ~std::uint64_t{0};
    std::size_t awokenUnstarted_ = 0;
    std::vector<SpriteRenderer*> renderers_;
    std::vector<BoxCollider*> colliders_;
    std::vector<ParticleEmitter*> emitters_;
    std::vector<std::unique_ptr<Slot>> routines_;
    // Slots of ended routines, kept for the next ones, so starting a routine does not allocate
    // its slot each time.
    std::vector<std::unique_ptr<Slot>> spareSlots_;
    // A slot at the end of the running ones, a spare where there is one, holding `value`.
    Slot& AddSlot(const Slot& value);
    // Frees the slot's routine; its owner has one running routine fewer.
    void EndSlot(Slot& slot);
    void Uncount(Slot& slot);
    void Retire(std::unique_ptr<Slot> slot);
    RoutineId nextRoutine_ = 0;
    int routineDepth_ = 0;
    bool tearingDown_ = false;

    std::mutex queueMutex_;
    std::vector<std::function<void()>> queue_;

    int frameDepth_ = 0;
    bool commitAsked_ = false;
    bool committing_ = false;
    struct PendingWrite {
        ContextWrite write;
        void* context;
        bool operator==(const PendingWrite&) const = default;
    };
    std::vector<PendingWrite> commitWrites_;

    float deltaTime_ = 0;
    double time_ = 0;
    std::int64_t frame_ = 0;
    bool paused_ = false;
    bool quit_ = false;
    BoxCollider* pressed_ = nullptr;
    Vec3 pressedAt_;
    bool pressWandered_ = false;
    bool touchOnCanvas_ = false;
    // The topmost live collider under a screen point, and whether it lies on a canvas.
    BoxCollider* ColliderAt(const Vec3& screen, bool* onCanvas = nullptr) const;
    World* previous_ = nullptr;
    std::map<std::string, SceneBuilder> scenes_;
    std::shared_ptr<SceneLoad> loading_;
    std::vector<Node*> kept_;
};

} // namespace kb
