/*
 * Declares the unit through which game code reports events, one method per occasion, so that event
 * names and parameter keys stay in the implementation. Most methods do nothing until Init has
 * completed the SDK setup, which initialized() reveals. Init also updates the return-day count
 * kept under the two store keys.
 */
#pragma once
#include "engine/sdk/BackendServices.h"
#include "services/BaseKelvUnit.h"

#include <string>
#include <vector>

namespace kb {

// What the player does, as named events with ordered parameters, reported through the
// backend's analytics; also counts the later calendar days on which the player comes back.
class KelvAnalytics : public BaseKelvUnit {
  public:
    static constexpr const char* kLastLoginKey = "lastLogin";
    // Stays 0 until the first start on a later day; the steps to 1 and to 2 each send an event,
    // and higher values send none.
    static constexpr const char* kLogCountKey = "logCount";

    void Init() override;
    const char* UnitName() const override { return "KelvAnalytics"; }
    bool initialized() const { return varloInitialized; }

    void HighScore(int point);
    void GameOver(int score);
    void CountGameOver(int number);
    void SkipTutorial();
    void TutorialComplete();
    void PauseClick();
    void ReplayClick();
    void HomeClick();
    void AdClick(int number);
    // Sent by LogLoginTime when the stored count goes from 0 to 1; LoginTwoDays follows at the
    // step from 1 to 2.
    void LoginOneDay();
    void LoginTwoDays();
    void OutOfLife(int level);
    void CrossAdClick();
    void LevelComplete(int level, int moveRemain);
    void LevelRetry(int level);
    void LevelStart(int level);
    void UserViewLeaderBoard();
    void UserShare();
    void UseBooster(const std::string& scene, const std::string& name, int level);
    void Rating(const std::string& from, const std::string& action);
    void GetFreeCoinAtGameplay(const std::string& action, int level, int coin,
                               const std::string& scene);
    void ClickOnAdExchange(const std::string& scene);
    void RetryWithFreeBooster(int level);
    void DailyReward();
    void GiveUp(int level);
    void ExitGame(int level);

  private:
    void InitializeVarlo();
    void LogLoginTime();
    sdk::Analytics& Sdk() const;
    void Log(const char* name, std::vector<sdk::Parameter> params = {});
    bool varloInitialized = false;
};

} // namespace kb
