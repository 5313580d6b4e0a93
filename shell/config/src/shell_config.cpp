/*
 * Assembles the application's built-in settings in memory: identity, window, deep links, package
 * data, permission set and assets. The values come from constants and compile-time macros, and no
 * configuration file is read. The version and the development URL pass through parsers on the way,
 * so a malformed constant makes generate_shell_context throw instead of yielding a half-valid
 * context. parse_semantic_version gives other code the same version parser.
 */
#include "tolvaris/config/shell_config.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "uri.h"

#ifndef TOLVARIS_GOOGLE_IOS_CLIENT_ID
#    define TOLVARIS_GOOGLE_IOS_CLIENT_ID ""
#endif
#ifndef TOLVARIS_GOOGLE_ANDROID_CLIENT_ID
#    define TOLVARIS_GOOGLE_ANDROID_CLIENT_ID ""
#endif

namespace tolvaris {

namespace {

constexpr std::string_view product_name = "Tolvaris";
constexpr std::string_view version_text = "1.0.0";
constexpr std::string_view identifier = "com.brevanostile.client";
constexpr std::string_view dev_url_text = "http://localhost:1420/";

std::string parse_dev_url(std::string_view text)
{
    auto const uri = detail::parse_absolute_uri(text);
    if (!uri || uri->scheme != "http" || uri->host.empty())
        throw std::runtime_error("the development server URL is not a valid http URL: " + std::string(text));
    return std::string(text);
}

bool is_identifier_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Dot-separated identifiers of a pre-release or build part; numeric pre-release
// identifiers carry no leading zero.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero)
{
    while (true) {
        auto const dot = text.find('.');
        // For the last part dot is npos and substr takes all that remains. A trailing dot, as in
        // "a.", leaves an empty part and is refused.
        auto const part = text.substr(0, dot);
        if (part.empty())
            return false;
        bool numeric = true;
        for (char c : part) {
            if (!is_identifier_char(c))
                return false;
            numeric = numeric && c >= '0' && c <= '9';
        }
        // "01" is refused, whereas "0" and "01a" pass: the rule concerns only parts made up wholly
        // of digits.
        if (numeric_without_leading_zero && numeric && part.size() > 1 && part[0] == '0')
            return false;
        if (dot == std::string_view::npos)
            return true;
        text.remove_prefix(dot + 1);
    }
}

// Takes the whole version only for the error message; text is the single number to read.
std::uint64_t parse_number(std::string_view text, std::string_view whole)
{
    std::uint64_t value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first non-digit, so the end pointer is compared as well to
    // refuse "1x". A value too large for 64 bits is reported through error.
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || (text.size() > 1 && text[0] == '0'))
        throw std::runtime_error("not a semantic version: " + std::string(whole));
    return value;
}

// MAJOR.MINOR.PATCH[-PRE][+BUILD], as semantic versioning 2.0 writes it.
SemVer parse_semver(std::string_view text)
{
    SemVer version;
    std::string_view rest = text;
    // The build part must be cut off first because it may contain dashes: "1.0.0+a-b" has the
    // build "a-b" and no pre-release part.
    if (auto const plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = std::string(rest.substr(plus + 1));
        if (!valid_identifiers(version.build, false))
            throw std::runtime_error("not a semantic version: " + std::string(text));
        rest = rest.substr(0, plus);
    }
    // The first dash splits and later ones stay in the pre-release text, so "1.0.0-rc-1" gives
    // "rc-1".
    if (auto const dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre = std::string(rest.substr(dash + 1));
        if (!valid_identifiers(version.pre, true))
            throw std::runtime_error("not a semantic version: " + std::string(text));
        rest = rest.substr(0, dash);
    }
    auto const first = rest.find('.');
    // A missing first dot is passed on as npos, which lets one test refuse both "1" and "1.2".
    auto const second = first == std::string_view::npos ? first : rest.find('.', first + 1);
    if (second == std::string_view::npos)
        throw std::runtime_error("not a semantic version: " + std::string(text));
    version.major = parse_number(rest.substr(0, first), text);
    version.minor = parse_number(rest.substr(first + 1, second - first - 1), text);
    version.patch = parse_number(rest.substr(second + 1), text);
    return version;
}

// The provider's custom scheme for an installed app: the client id's labels in reverse order.
std::string reversed_labels(std::string_view client_id)
{
    // Takes labels off the end one at a time: "a.b.c" yields "c", then "c.b", then "c.b.a". An
    // empty input gives an empty result.
    std::string reversed;
    while (!client_id.empty()) {
        auto const dot = client_id.rfind('.');
        auto const label = dot == std::string_view::npos ? client_id : client_id.substr(dot + 1);
        if (!reversed.empty())
            reversed.push_back('.');
        reversed.append(label);
        client_id = dot == std::string_view::npos ? std::string_view {} : client_id.substr(0, dot);
    }
    return reversed;
}

// Fields not set here, such as resizable and decorations, keep the defaults of WindowConfig.
WindowConfig main_window()
{
    WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = std::string(product_name);
    window.width = 1280;
    window.height = 820;
    window.min_width = 360;
    window.min_height = 600;
    window.background = { 1, 5, 17, 255 };  // #010511, shown until the page paints
    return window;
}

DeepLinkConfig deep_link_settings()
{
    DeepLinkConfig deep_link;
    deep_link.desktop_schemes = { "tolvaris" };
    deep_link.mobile_schemes = { "tolvaris", std::string(identifier) };
    // Listed for the phone builds only; the desktop never reads them.
    for (std::string_view client_id : { TOLVARIS_GOOGLE_IOS_CLIENT_ID, TOLVARIS_GOOGLE_ANDROID_CLIENT_ID }) {
        // An unset client id must be skipped, or an empty scheme would be added to the list.
        if (!client_id.empty())
            deep_link.mobile_schemes.push_back(reversed_labels(client_id));
    }
    return deep_link;
}

}  // namespace

SemVer parse_semantic_version(std::string_view text)
{
    return parse_semver(text);
}

ShellContext generate_shell_context(AssetSet assets)
{
    ShellContext context;
    ShellConfig& config = context.config;
    config.product_name = std::string(product_name);
    config.version = std::string(version_text);
    config.identifier = std::string(identifier);
    config.windows = { main_window() };
    // Throws std::runtime_error if the constant is malformed, as parse_semver does below, so
    // callers get no partly filled context.
    config.dev_url = parse_dev_url(dev_url_text);
    config.frontend_dist = "../build";
    config.bundle_icons = { "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
        "icons/icon.ico" };
    config.deep_link = deep_link_settings();
    config.csp = false;
    config.freeze_prototype = false;
    config.asset_protocol = false;

    context.package.name = "Tolvaris";
    // Parsed from the same constant as config.version, which keeps the text and the structured
    // version in step.
    context.package.version = parse_semver(version_text);
    context.package.authors = "Tolvaris";
    context.package.description = "Tolvaris cross-platform desktop and mobile application";
    context.package.package_name = "tolvaris-app";

    // Only the address is stored. The object behind main_window_capability() has to outlive every
    // copy of the context.
    context.capability = &main_window_capability();
    context.assets = std::move(assets);
    return context;
}

}  // namespace tolvaris
