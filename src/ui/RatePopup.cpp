/*
 * Runs the star-rating popup: opening fades it in, a star press sets the rating, and confirming or
 * closing both end in Close, which resets the view for the next opening and passes on to the
 * game-over popup. canOpen holds back OkButton and Close until the fade has finished, but star
 * presses are not gated by it.
 */
#include "ui/RatePopup.h"

#include "engine/Device.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "game/DataLoader.h"
#include "ui/GameoverPopup.h"

namespace kb {

void RatePopup::Awake() {
    node()->SetActive(false);
    registered_ = true;
    if (canvasGr) {
        canvasGr->interactable = false;
    }
    Localize();
}

void RatePopup::Localize() {
    fontSize_ = texts.fontSize().value_or(19);
    if (Description) {
        Description->fontSize = static_cast<float>(fontSize_) * kFontScale;
        Description->text = texts.Get("Description");
    }
    if (explain) {
        explain->text = texts.Get("explain");
    }
}

void RatePopup::OpenPopup() {
    node()->SetActive(true);
    StartRoutine(OpenPopupRoutine());
}

Routine RatePopup::OpenPopupRoutine() {
    // A previous opening left this true, so it is lowered again before the fade.
    canOpen = false;
    if (canvasGr) {
        canvasGr->interactable = true;
    }
    float t = 0;
    const float duration = 1;
    do {
        t += Time::deltaTime();
        // The elapsed time is added every frame, so the popup is opaque well before the second
        // is over; the presses wait for the whole second.
        if (canvasGr) {
            // With 0.1 s frames from zero, alpha runs 0.1, 0.3, 0.6, 1.0: opaque after 0.4 s.
            canvasGr->alpha = std::min(1.0f, canvasGr->alpha + t / duration);
        }
        co_await NextFrame{};
    } while (t < duration);
    canOpen = true;
}

void RatePopup::OnClick(int num) {
    starNumb = num;
    if (explain) {
        explain->node()->SetActive(false);
    }
    if (okButton && !okButton->activeSelf()) {
        okButton->SetActive(true);
    }
    for (std::size_t i = 0; i < stars.size(); ++i) {
        // A rating of 3 lights stars 0 to 2 and darkens the rest, so a lower second choice clears
        // the higher one.
        stars[i]->SetActive(static_cast<int>(i) < num);
    }
}

void RatePopup::OkButton() {
    if (!canOpen) {
        return;
    }
    if (starNumb >= 4) {
        onLeaveForStore.Raise();
        if (DataSaveModule* save = records ? records->dataSave.get() : nullptr) {
            save->isRated = true;
        }
        node()->world().services().device->OpenURL(storePageUrl);
    }
    Close();
}

void RatePopup::Close() {
    if (!canOpen) {
        return;
    }
    node()->SetActive(false);
    if (canvasGr) {
        // The fade adds to the alpha it finds, so without this reset the next opening would start
        // opaque.
        canvasGr->alpha = 0;
        canvasGr->interactable = false;
    }
    for (Node* s : stars) {
        s->SetActive(false);
    }
    if (explain) {
        explain->node()->SetActive(true);
    }
    if (okButton) {
        okButton->SetActive(false);
    }
    if (gameoverPopup) {
        gameoverPopup->OpenPopup(false);
    }
}

} // namespace kb
