#pragma once
#include "engine/Behaviour.h"
#include "engine/Canvas.h"
#include "engine/Notification.h"
#include "engine/Texts.h"

#include <string>
#include <vector>

namespace kb {

class DataLoader;
class GameoverPopup;

// Asks for one to five stars at the end of a game, in place of the game-over popup. Four or five
// stars send the player to the store page; whatever the player does, closing it leads on to the
// game-over popup, opened without an interstitial.
class RatePopup : public Behaviour {
  public:
    Text* Description = nullptr;
    Text* explain = nullptr;
    std::vector<Node*> stars;
    int starNumb = 0;
    Node* okButton = nullptr;
    bool canOpen = false;
    // The record a rating is kept in and the popup that follows this one, handed over by the
    // scene's builder (none: nothing kept, nothing follows).
    DataLoader* records = nullptr;
    GameoverPopup* gameoverPopup = nullptr;
    CanvasGroup* canvasGr = nullptr;
    // The store page, a build setting.
    std::string storePageUrl;
    // The texts of the device's language (content/texts/rate_texts.json).
    TextTable texts;

    // The texts per system language, as the content file carries them.
    static constexpr const char* japaneseDes = "It would have been better to use “Share your "
                                               "thoughts, will ya?” (感想を聞かせてくれんか？）";
    static constexpr const char* japaneseExplain = "星をクリックして評価してください！";
    static constexpr const char* chineseDes = "你喜欢这个游戏吗？";
    static constexpr const char* chineseExplain = "点击星级评分！";
    static constexpr const char* indoDes = "Apakah kamu menyukai permainan ini?";
    static constexpr const char* indoExp = "Klik bintang untuk menilai!";
    static constexpr const char* koreanDes = "이 게임이 마음에 드십니까?";
    static constexpr const char* koreanExplain = "평가하려면 별을 클릭하십시오!";
    static constexpr const char* portugeseDes = "Você gosta deste jogo?";
    static constexpr const char* portugeseExp = "Clique nas estrelas para avaliar!";
    static constexpr const char* russianDes = "Тебе нравится эта игра?";
    static constexpr const char* russianExp = "Нажмите на звезды, чтобы оценить!";
    static constexpr const char* spanishDes = "¿Te gusta este juego?";
    static constexpr const char* spanishExp = "Haga clic en las estrellas para calificar!";
    static constexpr const char* thaiDes = "คุณชอบเกมนี้หรือไม่?";
    static constexpr const char* thaiExp = "คลิกดาวเพื่อให้คะแนน!";
    static constexpr const char* turkishDes = "Bu oyunu beğendin mi?";
    static constexpr const char* turkishExp = "Oy vermek için yıldızları tıklayın!";
    static constexpr const char* ukraineDes = "Вам подобається ця гра?";
    static constexpr const char* ukraineExp = "Натисніть зірочки, щоб оцінити!";
    static constexpr const char* vietnameseDes = "Bạn có thích trò chơi này không?";
    static constexpr const char* vietnameseExplain = "Hãy bấm vào ngôi sao để xếp hạng!";

    // Raised when a rating of four or five stars sends the player out to the store page, just
    // before the address is opened: the ad policy attaches here to set its `leaveAd`, so the
    // pause and resume that follow are not taken for an app switch.
    Notification<> onLeaveForStore;

    void Awake() override;
    void Localize();
    void OpenPopup();
    void OnClick(int num);
    void OkButton();
    void Close();
    // Built in view so that its first frame can set it up; not open until it has hidden itself.
    bool shown() const { return registered_ && node()->activeInHierarchy(); }
    // The question's size as the texts give it; the canvas draws it `kFontScale` times larger.
    int fontSize() const { return fontSize_; }
    static constexpr float kFontScale = 3.2f;

    Routine OpenPopupRoutine();

  private:
    int fontSize_ = 19;
    bool registered_ = false;
};

} // namespace kb
