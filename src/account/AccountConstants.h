#pragma once

// The fixed words the account server and its clients agree on. They go over the wire as they
// stand (the server tells clients apart by them), whatever the system the program runs on.
namespace account::wire {

// Headers and body fields of the account server client's requests.
inline constexpr const char* kPlatformHeader = "macOS";     // "X-Platform", body "platform"
inline constexpr const char* kPlatformType = "app";         // "platformType" of sign-in and session checks
inline constexpr const char* kDeviceType = "mac";           // "deviceType"
inline constexpr const char* kEmailLoginMethod = "email";   // "loginMethod" of sign-in and registration
inline constexpr const char* kDefaultAppVersion = "1.0.0";  // "X-App-Version" and "appVersion" without a version

// The Google sign-in payload.
inline constexpr const char* kGooglePlatform = "macos";
inline constexpr const char* kGoogleLoginMethod = "google";
inline constexpr const char* kGoogleUserAgent = "Dravolin-MacOS-Client";
inline constexpr const char* kGoogleRegistrationSource = "macos_app";
inline constexpr const char* kGoogleDefaultAppVersion = "1.0";
inline constexpr const char* kBundleIdentifier = "com.dravolin.app";

// Paths under the server's origin.
inline constexpr const char* kApiBase = "/api";  // the base of the JSON interface
inline constexpr const char* kLoginPath = "/auth/login";
inline constexpr const char* kRegisterPath = "/auth/register";
inline constexpr const char* kUserStatsPath = "/user/stats";
inline constexpr const char* kValidateSessionPath = "/api.php?action=validateSession";
inline constexpr const char* kUpdateProfilePath = "/api.php?action=updateProfile";
inline constexpr const char* kGoogleLoginPath = "/api.php?action=googleLogin";
inline constexpr const char* kForgotPasswordPath = "/api.php?action=forgot-password";
inline constexpr const char* kLogoutPath = "/api.php?action=logout";
inline constexpr const char* kUpdateDeviceUUIDPath = "/api.php?action=update-device-uuid";

// Reasons of a session verdict "not valid" that keep the session.
inline constexpr const char* kKeptSessionReasons[] = {"Table not created yet", "Session not found or inactive",
                                                      "Token valid but not in sessions table"};

}  // namespace account::wire
