#pragma once
// The remote configuration's key names, as the remote side spells them. Each key's member has
// the name of the `RemoteValues` field it is read into.
namespace kb {

class StringValuables {
  public:
    static constexpr const char* displayAdLevel = "display_ad_level";
    static constexpr const char* backNumber = "return_number";
    static constexpr const char* replayNumber = "replay_number";
    static constexpr const char* minLevelShowRate = "rating_level";
    static constexpr const char* showingFullscreenEachLevel = "showing_fullscreen_each_level";
    static constexpr const char* adNetwork = "ad_network";
    static constexpr const char* showFullscreenAfter = "show_fullscreen_after";
    static constexpr const char* crossAdStartDay = "start_day_cheo";
    static constexpr const char* crossAdEndDay = "end_day_cheo";
    static constexpr const char* turnOffAd = "turn_off_ad";
    static constexpr const char* versionCode = "version_code";
    static constexpr const char* adsNetwork = "ads_network";
    static constexpr const char* imageOne = "image_small1";
    static constexpr const char* imageTwo = "image_big";
    static constexpr const char* imageThree = "image_small2";
    static constexpr const char* urlGameOne = "imgurl_small1";
    static constexpr const char* urlGameTwo = "imgurl_big";
    static constexpr const char* urlGameThree = "imgurl_small2";
    static constexpr const char* crossPromotionStart = "start_daycheo_popup";
    static constexpr const char* crossPromotionEnd = "end_daycheo_popup";
    static constexpr const char* bannerNetwork = "banner";
    static constexpr const char* switchAppFullscreen = "switchapp_fullscreen";
    static constexpr const char* switchAppSeconds = "switchapp_fullscreen_after";
    // Its last character is a space, as the remote side spells it.
    static constexpr const char* showFullscreenAfterGoBack = "Show_Fullscreen_After_GoBack ";

    // Network names the values may hold.
    static constexpr const char* admob = "google";
    static constexpr const char* nimbus = "nimbus";
    static constexpr const char* facebook = "facebook";
    static constexpr const char* both = "Both";
};

} // namespace kb
