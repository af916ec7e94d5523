/*
 * Runs the game: owns the node tree, the lists of components by role, the timed routines and the
 * scene being loaded, and advances them in Step. A step goes through waking and starting
 * behaviours, pointer events, updates, routines, posted work and scene loading, in that order.
 * Components enter and leave the lists through Register and Forget, and callbacks may cause this
 * in the middle of a loop, which is why several loops go by index. A world makes itself current
 * when constructed, and the Time functions and timed waits read from whichever world is current.
 */
#include "engine/World.h"

#include "engine/Audio.h"
#include "engine/Canvas.h"
#include "engine/CanvasLayout.h"
#include "engine/Clock.h"
#include "engine/Device.h"
#include "engine/KeyValueStore.h"
#include "engine/Log.h"
#include "engine/ParticleEmitter.h"
#include "engine/Picture.h"
#include "engine/Settings.h"
#include "engine/SpriteRenderer.h"
#include "engine/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kb {
namespace {
World* g_current = nullptr;

// The root counts as under itself, so stopping routines under a node includes those of the node's
// own behaviours.
bool IsUnder(const Node* n, const Node* root) {
    for (; n; n = n->parent()) {
        if (n == root) {
            return true;
        }
    }
    return false;
}
} // namespace

struct World::NullServices {
    sdk::NullDependencies dependencies;
    sdk::NullRemoteConfig remoteConfig;
    sdk::NullAnalytics analytics;
    sdk::NullMessaging messaging;
    sdk::NullCloudStorage storage;
    sdk::NullPrimaryAds primaryAds;
    sdk::NullSecondAds secondAds;
    NullHttpClient http;
    NullDevice device;
    FixedClock clock;
    Settings settings;
    NullAudioOutput audio;
    NullPictureDecoder pictures;
};

World::World(EngineServices services)
    : store(services_.store), nulls_(std::make_unique<NullServices>()),
      services_(std::move(services)), previous_(g_current) {
    if (!services_.http) {
        services_.http = &nulls_->http;
    }
    if (!services_.device) {
        services_.device = &nulls_->device;
    }
    if (!services_.clock) {
        services_.clock = &nulls_->clock;
    }
    if (!services_.settings) {
        services_.settings = &nulls_->settings;
    }
    if (!services_.audio) {
        services_.audio = &nulls_->audio;
    }
    if (!services_.pictures) {
        services_.pictures = &nulls_->pictures;
    }
    commitWrites_.reserve(4); // asked for in the frame that ends a game: no allocation there
    auto& b = services_.backend;
    if (!b.dependencies) {
        b.dependencies = &nulls_->dependencies;
    }
    if (!b.remoteConfig) {
        b.remoteConfig = &nulls_->remoteConfig;
    }
    if (!b.analytics) {
        b.analytics = &nulls_->analytics;
    }
    if (!b.messaging) {
        b.messaging = &nulls_->messaging;
    }
    if (!b.storage) {
        b.storage = &nulls_->storage;
    }
    if (!services_.ads.primary) {
        services_.ads.primary = &nulls_->primaryAds;
    }
    if (!services_.ads.second) {
        services_.ads.second = &nulls_->secondAds;
    }
    if (!services_.log) {
        services_.log = [](const std::string& line) { Log::Write(line); };
    }
    g_current = this;
}

World::~World() {
    // From here on Forget leaves the lists alone and StartRoutine, StopRoutines and
    // StopRoutinesUnder refuse, so destructors run below do not change the slots being walked.
    tearingDown_ = true;
    // Routine frames refer to their behaviours, so they go first.
    for (auto& slot : routines_) {
        if (slot->handle) {
            EndSlot(*slot);
        }
    }
    routines_.clear();
    roots_.clear();
    // Worlds can nest: destroying the inner one makes the outer one current again. If another
    // world has become current since, it stays so.
    if (g_current == this) {
        g_current = previous_;
    }
}

World& World::Current() {
    if (!g_current) {
        // Game code ran with no world to run in: nothing it does could be right.
        std::fputs("kelvblocks: the game's code ran without a world\n", stderr);
        std::abort();
    }
    return *g_current;
}

bool World::HasCurrent() {
    return g_current != nullptr;
}

Node* World::CreateRoot(const std::string& name) {
    Reshaped();
    roots_.push_back(std::make_unique<Node>(*this, name));
    return roots_.back().get();
}

// Walks a path such as "A/B/C": the first part is looked up among the roots, each further part
// among the children of the node just found. Where two roots share a name, only the first is
// followed, even if the rest of the path exists just under the second.
Node* World::Find(const std::string& path) const {
    std::size_t start = 0;
    Node* node = nullptr;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!node) {
            for (const auto& r : roots_) {
                if (r->name() == part) {
                    node = r.get();
                    break;
                }
            }
        } else {
            node = node->FindChild(part);
        }
        if (!node || slash == std::string::npos) {
            return node;
        }
        start = slash + 1;
    }
    return node;
}

const CanvasLayout& World::canvasLayout() const {
    // The layout is kept between calls and built again only when shape_ differs from the value it
    // was built for.
    if (!canvasLayout_ || canvasLayoutShape_ != shape_) {
        if (!canvasLayout_) {
            canvasLayout_ = std::make_unique<CanvasLayout>();
        }
        canvasLayout_->Build(roots_);
        canvasLayoutShape_ = shape_;
    }
    return *canvasLayout_;
}

// Files a component in the list of each role it has. The static casts rest on the role bits, so a
// bit must be set only on a component of the matching class.
void World::Register(Component* c) {
    Reshaped();
    if (c->roles_ & Component::kBehaviour) {
        auto* b = static_cast<Behaviour*>(c);
        behaviours_.push_back(b);
        if (c->roles_ & Component::kUpdates) {
            updaters_.push_back(b);
        }
        // Tells RunCreated that there may be a behaviour to wake; without it the new one could be
        // passed over.
        ++activations_;
    }
    if (c->roles_ & Component::kRenderer) {
        renderers_.push_back(static_cast<SpriteRenderer*>(c));
    }
    if (c->roles_ & Component::kCollider) {
        colliders_.push_back(static_cast<BoxCollider*>(c));
    }
    if (c->roles_ & Component::kEmitter) {
        emitters_.push_back(static_cast<ParticleEmitter*>(c));
    }
}

void World::Forget(Component* c) {
    Reshaped();
    if (tearingDown_) {
        return;
    }
    // Removal keeps the order of the rest, on which ColliderAt relies to find the collider on top.
    auto drop = [c](auto& list) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [c](auto* p) { return static_cast<Component*>(p) == c; }),
                   list.end());
    };
    if (c->roles_ & Component::kBehaviour) {
        const auto* b = static_cast<const Behaviour*>(c);
        // RunCreated counted this one when it woke and expects a start to count it off. Gone
        // before that, it must be counted off here, or the count would not return to zero.
        if (b->awoken_ && !b->started_) {
            --awokenUnstarted_;
        }
        drop(behaviours_);
    }
    if (c->roles_ & Component::kUpdates) {
        drop(updaters_);
    }
    if (c->roles_ & Component::kRenderer) {
        drop(renderers_);
    }
    if (c->roles_ & Component::kCollider) {
        drop(colliders_);
    }
    if (c->roles_ & Component::kEmitter) {
        drop(emitters_);
    }
    // Otherwise the next move or release would reach for a collider that is gone.
    if (static_cast<Component*>(pressed_) == c) {
        pressed_ = nullptr;
    }
}

void World::CommitBeforeFrameEnd(CommitWrite write) {
    if (!write) {
        // No write to run: this only asks for the commit itself.
        CommitBeforeFrameEnd(ContextWrite{nullptr}, nullptr);
        return;
    }
    // A plain function is its own context.
    CommitBeforeFrameEnd([](void* f) { reinterpret_cast<CommitWrite>(f)(); },
                         reinterpret_cast<void*>(write));
}

// Queues a write to run just before the commit. The same function with the same context is queued
// once, however often it is asked for. Outside a frame there is no frame end to wait for, so the
// commit is made at once.
void World::CommitBeforeFrameEnd(ContextWrite write, void* context) {
    const PendingWrite pending{write, context};
    if (write &&
        std::find(commitWrites_.begin(), commitWrites_.end(), pending) == commitWrites_.end()) {
        commitWrites_.push_back(pending);
    }
    commitAsked_ = true;
    if (frameDepth_ == 0) {
        MakeFrameCommit();
    }
}

bool World::MakeFrameCommit() {
    // A write may ask for a commit itself; committing_ keeps that from starting a second commit
    // inside this one.
    if (!commitAsked_ || committing_) {
        return false;
    }
    committing_ = true;
    // A write that asks again goes with this same commit.
    for (std::size_t i = 0; i < commitWrites_.size(); ++i) {
        // The size is read again on each pass, so a write added by another write runs as well. One
        // that asks for itself again is still in the list and is not added twice.
        commitWrites_[i].write(commitWrites_[i].context);
    }
    commitWrites_.clear();
    // Cleared after the writes, so that what they asked for counts as done by this commit.
    commitAsked_ = false;
    committing_ = false;
    if (store) {
        // The store's thread commits; the frame goes on without waiting for it.
        store->CommitSoon();
    }
    return true;
}

void World::Step(float dt) {
    // A loop that did not wake the store's thread after the last frame was shown does it here.
    if (store) {
        store->WakeCommitter();
    }
    const FrameScope frame(*this);
    ++frame_;
    deltaTime_ = dt;
    time_ += dt;
    input.BeginFrame();
    RunCreated();
    DispatchPointer();
    // Only behaviours with an Update of their own: for the rest the call would do nothing.
    const std::size_t n = updaters_.size();
    for (std::size_t i = 0; i < n && i < updaters_.size(); ++i) {
        Behaviour* b = updaters_[i];
        if (b->started_ && b->isActiveAndEnabled()) {
            b->Update();
        }
    }
    StepRoutines();
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        // The queue is taken out under the lock and run without it, so a posted function can call
        // Post without locking itself out. What it posts runs in the next step.
        work.swap(queue_);
    }
    for (auto& fn : work) {
        fn();
    }
    StepSceneLoad();
}

void World::RegisterScene(const std::string& name, SceneBuilder build) {
    scenes_[name] = std::move(build);
}

// Only notes the request; StepSceneLoad does the work at the end of later steps, or of the current
// one. An unknown name gives null and a log line.
std::shared_ptr<SceneLoad> World::LoadSceneAsync(const std::string& name) {
    if (!scenes_.count(name)) {
        WriteLog("no scene named " + name);
        return nullptr;
    }
    loading_ = std::make_shared<SceneLoad>();
    loading_->name = name;
    return loading_;
}

void World::DontDestroyOnLoad(Node* root) {
    // Only roots are compared when a scene goes, so a child node is ignored here, as are null and
    // a root already kept.
    if (root && !root->parent() && std::find(kept_.begin(), kept_.end(), root) == kept_.end()) {
        kept_.push_back(root);
    }
}

// Takes a load through two stages in separate frames: first the scene is built and hidden, with
// progress at 0.9, then, once allowSceneActivation is set, it replaces the scene that was showing.
void World::StepSceneLoad() {
    if (!loading_) {
        return;
    }
    std::shared_ptr<SceneLoad> load = loading_;
    if (!load->root) {
        load->root = scenes_[load->name](*this);
        if (load->root) {
            load->root->SetActive(false);
        }
        load->progress = 0.9f;
        return;
    }
    if (!load->allowSceneActivation) {
        return;
    }
    // Let go before the old scene is destroyed and the new one shown, so a load asked for by their
    // code is not wiped out. The local pointer keeps this one alive.
    loading_.reset();
    // The scene that was showing goes, except what was kept across loads.
    std::vector<std::unique_ptr<Node>> gone;
    for (auto& r : roots_) {
        if (r.get() != load->root &&
            std::find(kept_.begin(), kept_.end(), r.get()) == kept_.end()) {
            // Moving a root out leaves a null in its place. The nulls are erased before gone is
            // cleared, so code run by the nodes' destruction does not meet them in roots_.
            gone.push_back(std::move(r));
        }
    }
    roots_.erase(std::remove(roots_.begin(), roots_.end(), nullptr), roots_.end());
    Reshaped();
    gone.clear();
    load->root->SetActive(true);
    sceneName = load->name;
    load->progress = 1;
    load->isDone = true;
}

// Wakes and starts behaviours in two passes, so every Awake of this look comes before its first
// Start. Both loops read the size again on each pass and so reach behaviours added by the
// callbacks.
void World::RunCreated() {
    // A behaviour not yet awoken can only wake once it or a node above it was shown (or moved)
    // or once it was added; without any of that since the last look, none can.
    if (awakeLookAt_ != activations_) {
        awakeLookAt_ = activations_; // what changes during the look is looked at next frame
        for (std::size_t i = 0; i < behaviours_.size(); ++i) {
            Behaviour* b = behaviours_[i];
            if (!b->awoken_ && b->node()->activeInHierarchy()) {
                // Flag and count are set before the call: if Awake destroys its own behaviour,
                // Forget then finds it counted and takes it off again.
                b->awoken_ = true;
                ++awokenUnstarted_;
                b->Awake();
            }
        }
    }
    // A behaviour that is awake but disabled keeps the count above zero, so the second pass looks
    // at it each frame until it can start.
    if (awokenUnstarted_ == 0) {
        return;
    }
    for (std::size_t i = 0; i < behaviours_.size(); ++i) {
        Behaviour* b = behaviours_[i];
        if (b->awoken_ && !b->started_ && b->isActiveAndEnabled()) {
            b->started_ = true;
            --awokenUnstarted_;
            b->Start();
        }
    }
}

BoxCollider* World::ColliderAt(const Vec3& screen, bool* onCanvas) const {
    const Vec3 p = camera.ScreenToWorldPoint(screen);
    // Under a canvas, colliders live in the reference screen's pixels (origin at its centre),
    // scaled as that canvas is drawn.
    auto refPoint = [&](const Node& canvasNode) {
        const float k = CanvasScaleFactor(canvasNode, camera.viewport.w, camera.viewport.h);
        // For a 1080 x 1920 viewport at 0, 0 and k = 2, the screen point (810, 480) becomes (135,
        // 240). The sign of y turns because screen y grows downwards.
        return Vec3{(screen.x - camera.viewport.x - camera.viewport.w / 2) / k,
                    -(screen.y - camera.viewport.y - camera.viewport.h / 2) / k, 0};
    };
    auto canvasOf = [](const Node* n) -> const Canvas* {
        for (; n; n = n->parent()) {
            if (const auto* c = n->GetComponent<Canvas>()) {
                return c;
            }
        }
        return nullptr;
    };
    // One group that is not interactable, on the node or anywhere above it, switches off the
    // colliders below it.
    auto interactable = [](const Node* n) {
        for (; n; n = n->parent()) {
            if (const auto* g = n->GetComponent<CanvasGroup>(); g && !g->interactable) {
                return false;
            }
        }
        return true;
    };
    BoxCollider* hit = nullptr;
    const Canvas* hitCanvas = nullptr;
    // Canvases draw above the world and by their sorting order; within one order, the
    // collider created last lies on top.
    for (BoxCollider* c : colliders_) {
        if (!c->enabled || !c->node()->activeInHierarchy() || !interactable(c->node())) {
            continue;
        }
        const Canvas* canvas = canvasOf(c->node());
        // A world collider can win only while no canvas has been hit. With >=, a later collider of
        // equal order replaces the earlier: orders 5, 5, 3 end with the second.
        const bool above =
            canvas ? !hitCanvas || canvas->sortingOrder >= hitCanvas->sortingOrder : !hitCanvas;
        if (above && c->Contains(canvas ? refPoint(*canvas->node()) : p)) {
            hit = c;
            hitCanvas = canvas;
        }
    }
    if (onCanvas) {
        *onCanvas = hitCanvas != nullptr;
    }
    return hit;
}

// Turns the first touch into OnPointerDown, OnPointerUp and OnPointerClick on the node that was
// pressed. The press is remembered in pressed_ between frames, so the release goes to that node
// even when the finger has left it. Other touches are not looked at.
void World::DispatchPointer() {
    if (input.touchCount() == 0) {
        return;
    }
    const Touch t = input.GetTouch(0);
    auto send = [](Node* node, void (Behaviour::*moment)()) {
        for (const auto& c : node->components()) {
            if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->isActiveAndEnabled()) {
                (b->*moment)();
            }
        }
    };
    if (t.phase == TouchPhase::Began) {
        bool onCanvas = false;
        BoxCollider* hit = ColliderAt(t.position, &onCanvas);
        touchOnCanvas_ = onCanvas;
        pressed_ = hit;
        pressedAt_ = t.position;
        pressWandered_ = false;
        if (hit) {
            send(hit->node(), &Behaviour::OnPointerDown);
        }
        return;
    }
    if (pressed_ && !pressWandered_) {
        const float dx = t.position.x - pressedAt_.x, dy = t.position.y - pressedAt_.y;
        const float slop = kClickSlop * camera.viewport.h;
        // The allowed drift is a share of the viewport's height, compared squared to save a root.
        // Once exceeded it stays so: a finger that comes back to its start no longer clicks.
        pressWandered_ = dx * dx + dy * dy > slop * slop;
    }
    if (t.phase == TouchPhase::Ended) {
        touchOnCanvas_ = false;
        BoxCollider* pressed = pressed_;
        pressed_ = nullptr;
        // The pointer is searched for in the list before it is followed, so a collider no longer
        // registered is not touched.
        if (!pressed ||
            std::find(colliders_.begin(), colliders_.end(), pressed) == colliders_.end() ||
            !pressed->node()->activeInHierarchy()) {
            return;
        }
        // A click is a press and a release on the same object, without a drag in between.
        const bool click = !pressWandered_ && ColliderAt(t.position) == pressed;
        // Whether this is a click was settled above, before OnPointerUp can move or hide anything.
        Node* node = pressed->node();
        send(node, &Behaviour::OnPointerUp);
        // OnPointerUp may have destroyed or hidden the node. The collider is looked for first, as
        // node may be followed only while it is still registered.
        if (click && std::find(colliders_.begin(), colliders_.end(), pressed) != colliders_.end() &&
            node->activeInHierarchy()) {
            send(node, &Behaviour::OnPointerClick);
        }
    } else if (t.phase == TouchPhase::Canceled) {
        // A canceled touch forgets the press and sends neither an up nor a click.
        touchOnCanvas_ = false;
        pressed_ = nullptr;
    }
}

// Can be called from other threads: the function waits in the queue until a step runs it, after
// that step's routines.
void World::Post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(fn));
}

void World::DecodePicture(
    std::string bytes, const PictureLimits& limits,
    std::function<void(std::shared_ptr<const Picture>, const std::string&)> done) {
    // The job decodes where it runs but hands its result over through Post, so done is called from
    // Step whether or not there is a background runner. It holds this world's address, so the
    // world must outlive it.
    auto job = [this, decoder = services_.pictures, bytes = std::move(bytes), limits,
                done = std::move(done)]() mutable {
        std::string why;
        std::shared_ptr<const Picture> picture = DecodeBoundedPicture(*decoder, bytes, limits, why);
        bytes = {};
        Post([done = std::move(done), picture = std::move(picture), why = std::move(why)] {
            done(picture, why);
        });
    };
    if (services_.background) {
        services_.background(std::move(job));
    } else {
        job();
    }
}

void World::HttpGet(const std::string& url, HttpClient::Completion done) {
    // The client is given Post as its way to bring work back into the world's step.
    services_.http->Get(
        url, [this](std::function<void()> fn) { Post(std::move(fn)); }, std::move(done));
}

void World::WriteLog(const std::string& line) const {
    services_.log(line);
}

void World::SetAppPaused(bool paused) {
    if (paused == paused_) {
        return;
    }
    paused_ = paused;
    const std::vector<Behaviour*> snapshot = behaviours_;
    for (Behaviour* b : snapshot) {
        // Being enabled is not asked for: a disabled behaviour on an active node is told too, once
        // it is awake.
        if (b->awoken_ && b->node()->activeInHierarchy()) {
            b->OnApplicationPause(paused);
        }
    }
    // The system may end a paused app without another word: what was written must be on disk.
    if (paused && store) {
        // Comes after the callbacks, so that what they write to the store is flushed as well.
        store->Flush();
    }
}

// Inline in StartRoutine: a drop starts about ten routines, each taking a slot.
inline World::Slot& World::AddSlot(const Slot& value) {
    // A spare slot is overwritten whole, so nothing of the routine that used it before carries
    // over.
    if (spareSlots_.empty()) {
        routines_.push_back(std::make_unique<Slot>(value));
    } else {
        routines_.push_back(std::move(spareSlots_.back()));
        spareSlots_.pop_back();
        *routines_.back() = value;
    }
    return *routines_.back();
}

// Runs the routine's first step at once and returns its id if it is still going afterwards. The
// result is 0 when there is nothing left to stop: no routine, a world being torn down, an inactive
// owner, or an end within the first step. Once released, the handle must be destroyed on every
// such path, as the Routine no longer does it.
RoutineId World::StartRoutine(Behaviour* owner, Routine&& routine) {
    Routine::Handle h = routine.Release();
    if (!h || tearingDown_) {
        if (h) {
            h.destroy();
        }
        return 0;
    }
    if (!owner->node()->activeInHierarchy()) {
        WriteLog("routine not started: " + owner->node()->name() + " is inactive");
        h.destroy();
        return 0;
    }
    if (endRoutinesAtFirstWait) {
        // No frame will resume it: the first step is all that runs, and no slot is taken.
        ++routineDepth_;
        h.resume();
        --routineDepth_;
        h.destroy();
        return 0;
    }
    // The slot's address holds while the first step starts more routines, since the list stores
    // pointers. Stamping it with frame_ keeps StepRoutines from stepping it again in this frame.
    Slot* slot = &AddSlot(Slot{owner, h, ++nextRoutine_, frame_});
    ++owner->liveRoutines_;
    const RoutineId id = slot->id;
    // While this is set, a stop only marks the slot: a coroutine's frame must not be destroyed
    // while its code runs.
    slot->running = true;
    // Holds back Sweep while routine code is on the stack, so a nested start that ends at once
    // does not reorder the slots an outer loop is walking.
    ++routineDepth_;
    h.resume();
    --routineDepth_;
    slot->running = false;
    const bool done = h.done();
    if (done || slot->cancelled) {
        EndSlot(*slot);
        Sweep();
        // Stopped in its first step is ended too: no id may name a routine that is gone.
        return 0;
    }
    return id;
}

void World::EndSlot(Slot& slot) {
    // Destroying the outermost frame takes awaited children with it, through the promise's
    // destructor. The emptied handle marks the slot as ended for Sweep.
    slot.handle.destroy();
    slot.handle = {};
    Uncount(slot);
}

void World::Uncount(Slot& slot) {
    // A stopped routine is counted off when stopped and passes here again when its slot ends; the
    // flag keeps the second visit from touching the owner.
    if (slot.counted) {
        slot.counted = false;
        --slot.owner->liveRoutines_;
    }
}

namespace {
// Follows the awaits down: where A awaits B and B awaits C, C is the one to step.
Routine::Handle Innermost(Routine::Handle h) {
    while (h.promise().child) {
        h = h.promise().child;
    }
    return h;
}
} // namespace

void World::Resume(std::size_t index) {
    Slot* slot = routines_[index].get();
    slot->lastFrame = frame_;
    slot->running = true;
    ++routineDepth_;
    Routine::Handle h = Innermost(slot->handle);
    h.resume();
    // A child that ended hands over to its parent in the same step.
    while (!slot->cancelled && h.done() && h != slot->handle) {
        Routine::Handle parent = h.promise().parent;
        // Cut before the child is destroyed, or the parent's promise would later destroy it a
        // second time. If A awaits B and B ends, A is resumed here in the same frame; if A then
        // ends too, the loop stops, as A is the slot's own handle.
        parent.promise().child = {};
        h.destroy();
        h = parent;
        h.resume();
    }
    --routineDepth_;
    slot->running = false;
    if (slot->handle.done() || slot->cancelled) {
        EndSlot(*slot);
    }
}

void World::StepRoutines() {
    const std::size_t n = routines_.size();
    for (std::size_t i = 0; i < n; ++i) {
        Slot* slot = routines_[i].get();
        // Skips ended and stopped slots, and routines that already ran in this frame, such as
        // those started by an Update.
        if (!slot->handle || slot->cancelled || slot->lastFrame == frame_) {
            continue;
        }
        const auto& p = Innermost(slot->handle).promise();
        // The small margin absorbs rounding in the summed frame times: at 0.9999999 a wait until 1
        // is due, not a frame late.
        if (p.wait == Routine::promise_type::Wait::Time && time_ + 1e-6 < p.resumeAt) {
            continue;
        }
        Resume(i);
    }
    Sweep();
}

void World::Sweep() {
    if (routineDepth_ != 0) {
        return;
    }
    // Ended slots go to the spares; the running ones keep their order.
    std::size_t kept = 0;
    // Swapping moves running slots forward over the ended ones: with B ended, A B C D becomes A C
    // B D, then A C D B, and B is cut off the end.
    for (std::size_t i = 0; i < routines_.size(); ++i) {
        if (routines_[i]->handle) {
            if (kept != i) {
                std::swap(routines_[kept], routines_[i]);
            }
            ++kept;
        }
    }
    while (routines_.size() > kept) {
        Retire(std::move(routines_.back()));
        routines_.pop_back();
    }
}

void World::Retire(std::unique_ptr<Slot> slot) {
    constexpr std::size_t kSpares = 256;
    // Beyond this many spares, the slot is freed on return.
    if (spareSlots_.size() < kSpares) {
        spareSlots_.push_back(std::move(slot));
    }
}

// Stops one routine of the owner, or all of them when id is 0. Ended slots stay in place until the
// next Sweep, so a loop that is stepping routines keeps its indexes.
void World::StopRoutines(Behaviour* owner, RoutineId id) {
    // Most behaviours run no routine when they stop theirs or go: they need not look.
    if (tearingDown_ || owner->liveRoutines_ == 0) {
        return;
    }
    for (auto& slot : routines_) {
        if (slot->owner == owner && slot->handle && (id == 0 || slot->id == id)) {
            // Counted off now: a routine stopped while it runs ends after its step, by which
            // time its owner may be gone.
            slot->cancelled = true;
            Uncount(*slot);
            if (!slot->running) {
                EndSlot(*slot);
            }
        }
    }
}

void World::StopRoutinesUnder(Node* node) {
    if (tearingDown_) {
        return;
    }
    for (auto& slot : routines_) {
        if (slot->handle && IsUnder(slot->owner->node(), node)) {
            // As in StopRoutines, a routine in the middle of its step is only marked and ends when
            // that step returns.
            slot->cancelled = true;
            Uncount(*slot);
            if (!slot->running) {
                EndSlot(*slot);
            }
        }
    }
}

// Ends the routines of every owner and empties the list. It does nothing when called from inside a
// routine's step, whose own frame would be among those destroyed.
void World::EndRoutines() {
    if (routineDepth_ != 0 || tearingDown_) {
        return;
    }
    for (auto& slot : routines_) {
        if (slot->handle) {
            EndSlot(*slot);
        }
        Retire(std::move(slot));
    }
    routines_.clear();
}

// A routine stopped during its own step still has a handle but is no longer counted.
std::size_t World::runningRoutines() const {
    return static_cast<std::size_t>(
        std::count_if(routines_.begin(), routines_.end(),
                      [](const auto& s) { return s->handle && !s->cancelled; }));
}

coro::suspend_always Routine::promise_type::await_transform(Seconds s) {
    wait = Wait::Time;
    // The wait counts from the current game time: at 2.0, Seconds{0.5} is due at 2.5 and resumes
    // in the first step that reaches it. Even a wait of 0 lasts until the next frame, since a slot
    // is stepped once a frame.
    resumeAt = World::Current().time() + static_cast<double>(s.value);
    return {};
}

// This and the functions below read or set the current world's values, and end the program through
// Current when there is no world.
float Time::deltaTime() {
    return World::Current().deltaTime();
}
double Time::time() {
    return World::Current().time();
}
std::int64_t Time::frameCount() {
    return World::Current().frameCount();
}
int Time::targetFrameRate() {
    return World::Current().targetFrameRate;
}
void Time::SetTargetFrameRate(int fps) {
    World::Current().targetFrameRate = fps;
}

} // namespace kb
