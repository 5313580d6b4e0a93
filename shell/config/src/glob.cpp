/*
 * Matches a whole text against a wildcard pattern by turning the pattern into tokens and advancing
 * a set of reachable positions over them. Both entry points share this machinery: glob_matches
 * keeps "?" and "*" within one path component, while label_matches lets them cross slashes.
 */
#include "tolvaris/config/capability.h"

#include <vector>

namespace tolvaris {

namespace {

enum class TokenKind { literal, any_one, star, globstar, globstar_slash };

struct Token {
    TokenKind kind;
    char literal = 0;
};

std::vector<Token> tokenize(std::string_view pattern)
{
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char const c = pattern[i];
        // A backslash makes the next character literal. One at the very end has nothing to escape
        // and falls through to be a literal itself.
        if (c == '\\' && i + 1 < pattern.size()) {
            tokens.push_back({ TokenKind::literal, pattern[++i] });
        } else if (c == '?') {
            tokens.push_back({ TokenKind::any_one });
        } else if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
            ++i;
            if (i + 1 < pattern.size() && pattern[i + 1] == '/') {
                ++i;
                tokens.push_back({ TokenKind::globstar_slash });
            } else {
                tokens.push_back({ TokenKind::globstar });
            }
        } else if (c == '*') {
            tokens.push_back({ TokenKind::star });
        } else {
            tokens.push_back({ TokenKind::literal, c });
        }
    }
    return tokens;
}

// Walks the pattern once, keeping the set of text positions the prefix matched so far:
// linear in pattern length times text length, whatever the pattern.
bool match_tokens(std::vector<Token> const& tokens, std::string_view text, bool star_crosses_slash)
{
    std::size_t const n = text.size();
    // reached[i] says that the tokens so far can match exactly the first i characters; the extra
    // slot stands for the end of the text.
    std::vector<char> reached(n + 1, 0), next(n + 1, 0);
    reached[0] = 1;
    for (Token const& token : tokens) {
        std::fill(next.begin(), next.end(), 0);
        TokenKind kind = token.kind;
        if (star_crosses_slash && kind == TokenKind::star)
            kind = TokenKind::globstar;
        switch (kind) {
        case TokenKind::literal:
            for (std::size_t i = 0; i < n; ++i)
                next[i + 1] = reached[i] && text[i] == token.literal;
            break;
        case TokenKind::any_one:
            for (std::size_t i = 0; i < n; ++i)
                next[i + 1] = reached[i] && (star_crosses_slash || text[i] != '/');
            break;
        case TokenKind::star: {
            bool running = false;
            for (std::size_t j = 0; j <= n; ++j) {
                // On "ab/c" from position 0 this reaches 0, 1 and 2, then stops at the slash.
                running = reached[j] || (running && j > 0 && text[j - 1] != '/');
                next[j] = running;
            }
            break;
        }
        case TokenKind::globstar: {
            bool running = false;
            for (std::size_t j = 0; j <= n; ++j) {
                running = running || reached[j];
                next[j] = running;
            }
            break;
        }
        case TokenKind::globstar_slash: {
            // Nothing at all, or any run that ends with a separator.
            bool seen = false;
            for (std::size_t j = 0; j <= n; ++j) {
                // seen is updated after this line, so text[j - 1] is not read at j = 0. From
                // position 0 on "x/y/z" the positions 0, 2 and 4 are reached.
                next[j] = reached[j] || (seen && text[j - 1] == '/');
                seen = seen || reached[j];
            }
            break;
        }
        }
        std::swap(reached, next);
    }
    // Only the end position counts: a pattern that matches just a prefix fails.
    return reached[n];
}

}  // namespace

bool glob_matches(std::string_view pattern, std::string_view text)
{
    return match_tokens(tokenize(pattern), text, false);
}

bool label_matches(std::string_view pattern, std::string_view label)
{
    return match_tokens(tokenize(pattern), label, true);
}

}  // namespace tolvaris
