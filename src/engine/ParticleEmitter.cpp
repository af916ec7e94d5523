/*
 * Launches bursts of particles and ages them until they expire. Play appends to the same list that
 * Advance steps, so a second burst joins particles still in flight. Update passes the frame's time
 * to Advance. AlphaOf and SizeOf work out a particle's look from its age over its life, so no
 * fading state is stored.
 */
#include "engine/ParticleEmitter.h"

#include "engine/Time.h"

#include <algorithm>
#include <cmath>

namespace kb {

float ParticleEmitter::Next01() {
    // splitmix64: small, and the same sequence on every toolchain.
    std::uint64_t z = (seed_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The shift leaves 24 bits, which a float holds exactly, so the result stays below 1.
    return static_cast<float>(z >> 40) / static_cast<float>(1u << 24);
}

void ParticleEmitter::Play() {
    ++plays;
    const Vec3 origin = node()->position();
    const int frames = std::max(1, sheetFrames);
    for (int i = 0; i < count; ++i) {
        Particle p;
        p.position = origin;
        // Spread evenly round the circle with a little jitter, so a burst never clumps.
        const float turn = (static_cast<float>(i) + 0.6f * Next01()) / static_cast<float>(count);
        // In a burst of 8, particle 2 gets a turn from 0.25 to 0.325, short of particle 3's start
        // at 0.375.
        const float a = turn * 6.2831853f;
        const float v = speed * (0.5f + 0.5f * Next01());
        p.velocity = {std::cos(a) * v, std::sin(a) * v + 0.35f * speed, 0};
        p.life = lifetime * (0.7f + 0.3f * Next01());
        p.angle = 360 * Next01();
        p.spin = 360 * (Next01() - 0.5f);
        const float f = minFrame + (maxFrame - minFrame) * Next01();
        // A fraction of 1 on a sheet of 5 would give frame 5; the clamp holds it to 4.
        p.frame = std::clamp(static_cast<int>(f * static_cast<float>(frames)), 0, frames - 1);
        particles_.push_back(p);
    }
}

void ParticleEmitter::Update() {
    Advance(Time::deltaTime());
}

void ParticleEmitter::Advance(float dt) {
    for (Particle& p : particles_) {
        p.age += dt;
        p.position = p.position + p.velocity * dt;
        p.velocity.y += gravity * dt;
        p.angle += p.spin * dt;
    }
    particles_.erase(std::remove_if(particles_.begin(), particles_.end(),
                                    [](const Particle& p) { return p.age >= p.life; }),
                     particles_.end());
}

float ParticleEmitter::AlphaOf(const Particle& p) {
    const float k = p.life > 0 ? p.age / p.life : 1;
    // At two thirds of its life a particle has 1 - 1/3 * 1.5 = 0.5.
    return k < 1.0f / 3 ? 1 : Clamp01(1 - (k - 1.0f / 3) * 1.5f);
}

float ParticleEmitter::SizeOf(const Particle& p) const {
    const float k = p.life > 0 ? Clamp01(p.age / p.life) : 1;
    return size * (1 - 0.5f * k);
}

} // namespace kb
