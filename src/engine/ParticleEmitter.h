#pragma once
#include "engine/Behaviour.h"
#include "engine/Math.h"
#include "engine/Sprite.h"

#include <cstdint>
#include <vector>

namespace kb {

// A burst of particles whose frames come from a texture sheet of frames side by side. Frame
// fractions select the part of the sheet each particle may show. The world steps the particles
// (as an every-frame call); the backend draws the live ones at the emitter's sorting order.
// Particles live in world space: once launched they do not follow the emitter's node.
class ParticleEmitter : public Behaviour {
  public:
    const Sprite* sheet = nullptr;
    int sheetFrames = 5;
    float minFrame = 0;
    float maxFrame = 1;
    int count = 8;         // particles per burst
    float lifetime = 0.5f; // seconds; each particle lives 70–100 % of it
    float speed = 2.0f;    // world units per second at launch; each 50–100 % of it
    float size = 0.2f;     // world units at launch; a particle shrinks to half by its end
    float gravity = -3.0f; // world units per second², along y
    int sortingOrder = 3;
    int plays = 0;

    struct Particle {
        Vec3 position;
        Vec3 velocity;
        float age = 0;
        float life = 1;
        float angle = 0; // degrees
        float spin = 0;  // degrees per second
        int frame = 0;
    };

    // Launches `count` particles from the node's world position.
    void Play();
    void Update() override;
    // Moves every live particle on by dt seconds and drops the ones whose life is over.
    void Advance(float dt);

    const std::vector<Particle>& particles() const { return particles_; }
    // 1 for the first third of a particle's life, then fading to 0 at its end.
    static float AlphaOf(const Particle& p);
    float SizeOf(const Particle& p) const;

  private:
    float Next01();
    std::vector<Particle> particles_;
    // Its own generator: a burst must not shift the game's seeded draws.
    std::uint64_t seed_ = 0x9E3779B97F4A7C15ull;
};

} // namespace kb
