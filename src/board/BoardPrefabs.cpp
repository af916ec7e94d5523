#include "board/BoardPrefabs.h"

#include "engine/World.h"

#include <algorithm>
#include <array>
#include <string>

namespace kb {

void RegisterBoardSprites(World& world) {
    for (int i = 0; i < 8; ++i) {
        world.sprites.Add("cell" + std::to_string(i));
    }
    world.sprites.Add("board", 10, 10); // its slots line up with the squares
    world.sprites.Add("highlight");
    world.sprites.Add("subcell");
    world.sprites.Add("particles", 5, 1); // five frames side by side
    for (int i = 0; i < 10; ++i) {
        world.sprites.Add("digit" + std::to_string(i), 0.5f, 0.667f);
    }
}

Cell* BuildCell(Node* parent, const std::string& name) {
    Node* n = parent->AddChild(name);
    Cell* cell = n->AddComponent<Cell>();
    cell->spriteRenderer = n->AddComponent<SpriteRenderer>();
    cell->spriteRenderer->sortingOrder = 1;
    cell->spriteRenderer->sprite = parent->world().sprites.Get("cell0");
    cell->Deactivate();
    return cell;
}

GridUnit* BuildGridUnit(Node* parent) {
    World& w = parent->world();
    Node* n = parent->AddChild("Grid");
    GridUnit* g = n->AddComponent<GridUnit>();
    g->sprtRender = n->AddComponent<SpriteRenderer>();
    g->sprtRender->sprite = w.sprites.Get("highlight");
    g->sprtRender->sortingOrder = 0;
    g->sprtRender->enabled = false;
    g->boxCollider = n->AddComponent<BoxCollider>();

    Node* sub = n->AddChild("SubCell");
    auto* subSprite = sub->AddComponent<SpriteRenderer>();
    subSprite->sprite = w.sprites.Get("subcell");
    subSprite->sortingOrder = 0;
    sub->SetActive(false);
    g->subCell = sub;

    g->cell = BuildCell(n, "Cell");

    Node* fx = n->AddChild("DestroyEffect");
    g->destroyEffect = fx->AddComponent<DestroyEffect>();
    g->destroyEffect->sprt = fx->AddComponent<SpriteRenderer>();
    g->destroyEffect->sprt->sortingOrder = 1;
    fx->SetActive(false);

    // The burst of a cleared square: a few bright shards and a spray of small ones.
    Node* burst = n->AddChild("CellEffect");
    g->cellEffect = burst->AddComponent<CellEffect>();
    auto emitter = [&](Node* at, int count, float life, float speed, float size) {
        auto* e = at->AddComponent<ParticleEmitter>();
        e->sheet = w.sprites.Get("particles");
        e->sheetFrames = 5;
        e->count = count;
        e->lifetime = life;
        e->speed = speed;
        e->size = size;
        e->gravity = -4.0f;
        e->sortingOrder = 3; // over the cells and the clear effect, under the floating number
        return e;
    };
    g->cellEffect->particles = emitter(burst, 6, 0.55f, 1.6f, 0.2f);
    g->cellEffect->subParticle = emitter(burst->AddChild("Sub"), 5, 0.4f, 2.4f, 0.11f);
    burst->SetActive(false);
    return g;
}

ScoreEffect* BuildScoreEffect(Node* parent) {
    World& w = parent->world();
    Node* n = parent->AddChild("ScoreEffect");
    ScoreEffect* fx = n->AddComponent<ScoreEffect>();
    for (int i = 0; i < 10; ++i) {
        fx->scoreSprts[static_cast<std::size_t>(i)] = w.sprites.Get("digit" + std::to_string(i));
    }
    auto digit = [&](const char* name) {
        Node* d = n->AddChild(name);
        auto* r = d->AddComponent<SpriteRenderer>();
        r->sortingOrder = 5;
        return r;
    };
    fx->oneSprt = digit("Hundreds");
    fx->twoSprt = digit("Tens");
    fx->threeSprt = digit("Units");
    fx->anim = n->AddComponent<AnimationPlayer>();
    // Rises and fades, ending invisible: nothing else hides the number.
    fx->anim->clip.length = 0.9f;
    // The digits' renderers, held rather than searched for on every step of the animation.
    fx->anim->clip.apply = [digits = std::array<SpriteRenderer*, 3>{
                                fx->oneSprt, fx->twoSprt, fx->threeSprt}](Node& node, float t) {
        const float rise = t / 0.9f;
        float pop =
            t < 0.12f ? 0.6f + 0.6f * (t / 0.12f) : (t < 0.2f ? 1.2f - 2.5f * (t - 0.12f) : 1.0f);
        // Readable at a glance: the figures (about 60 % of their sprite) stand a square high.
        const float size = 2.5f;
        node.localScale = {pop * size, pop * size, 1};
        const float alpha = t < 0.55f ? 1.0f : std::max(0.0f, 1.0f - (t - 0.55f) / 0.35f);
        for (SpriteRenderer* r : digits) {
            r->color.a = alpha;
        }
        node.localPosition.y = 0.9f * rise;
        if (t >= 0.9f) {
            node.SetActive(false);
        }
    };
    n->SetActive(false);
    return fx;
}

} // namespace kb
