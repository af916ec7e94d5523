/*
 * Ties the names used in code to the literal strings the remote configuration is keyed by.
 * KelvRemoteConfig uses the same constant to enter a default and to read it back, so a literal
 * changed here still finds its default but no longer matches a value published under the old key.
 */
#pragma once
// The remote configuration's key names.
namespace kb {

class StringValuables {
  public:
    static inline const char* display_ad_level = "display_ad_level";
    // Name and literal often differ, so search the remote side for the literal: this one is
    // "return_number", and minLevelShowRate is "rating_level".
    static inline const char* backNumber = "return_number";
    static inline const char* replayNumber = "replay_number";
    static inline const char* minLevelShowRate = "rating_level";
    static inline const char* showing_fullscreen_each_level = "showing_fullscreen_each_level";
    // A value, not a key: it is the default stored under ad_network. The separate ads_network key
    // defaults to the literal "admob", so the two settings spell their defaults differently.
    static inline const char* admob = "google";
    static inline const char* nimbus = "nimbus";
    static inline const char* facebook = "facebook";
    static inline const char* both = "Both";
    static inline const char* AdNework = "ad_network";

    static constexpr const char* show_fullscreen_after = "show_fullscreen_after";
    static constexpr const char* day_cheo = "start_day_cheo";
    static constexpr const char* end_day_cheo = "end_day_cheo";
    static constexpr const char* turn_off_ad = "turn_off_ad";
    static constexpr const char* version_code = "version_code";
    static constexpr const char* ads_network = "ads_network";
    // One, two and three stand for small1, big and small2, in the same order for the images and
    // their addresses.
    static constexpr const char* image_one = "image_small1";
    static constexpr const char* image_two = "image_big";
    static constexpr const char* image_three = "image_small2";
    static constexpr const char* url_game_one = "imgurl_small1";
    static constexpr const char* url_game_two = "imgurl_big";
    static constexpr const char* url_game_three = "imgurl_small2";
    static constexpr const char* start_daycheo_popup = "start_daycheo_popup";
    static constexpr const char* end_daycheo_popup = "end_daycheo_popup";
    static constexpr const char* fb_banner_on = "banner";
    static constexpr const char* switchapp_fullscreen = "switchapp_fullscreen";
    static constexpr const char* time_Switch_App = "switchapp_fullscreen_after";
    // Its last character is a space, as the remote side spells it.
    static constexpr const char* Show_Fullscreen_After_GoBack = "Show_Fullscreen_After_GoBack ";
};

} // namespace kb
