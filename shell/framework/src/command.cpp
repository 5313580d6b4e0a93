/*
 * Carries a command's single answer to its sink and reads arguments for command handlers and
 * plugins. The argument readers reject the call themselves when a value is missing or of the wrong
 * type, so a caller that gets nothing back should just return.
 */
#include "tolvaris/fw/command.h"

#include "tolvaris/fw/plugin.h"

namespace tolvaris::fw {

Reply::Reply(Sink sink) : sink_(std::move(sink)) {}

Reply::~Reply() {
    // A handler that drops its reply still produces an answer, so the caller is not left waiting.
    if (!answered_.load()) answer(false, "the command ended without an answer");
}

void Reply::answer(bool ok, std::string payload) {
    // The atomic exchange lets the first answer win, even when two threads race; later ones are
    // dropped.
    if (answered_.exchange(true)) return;
    if (sink_) sink_(ok, std::move(payload));
}

// Invalid UTF-8 is replaced, since a default dump would throw on it.
void Reply::resolve(const Json& value) { answer(true, value.dump(-1, ' ', false, Json::error_handler_t::replace)); }

void Reply::reject(std::string message) { answer(false, std::move(message)); }

std::string argument_error(std::string_view command, std::string_view name, std::string_view problem) {
    return "invalid args `" + std::string(name) + "` for command `" + std::string(command) + "`: " +
           std::string(problem);
}

std::optional<std::string> string_arg(const CommandRequest& request, std::string_view name) {
    auto it = request.args.is_object() ? request.args.find(std::string(name)) : request.args.end();
    std::string problem;
    if (!request.args.is_object() || it == request.args.end() || it->is_null())
        problem = "command " + request.command + " missing required key " + std::string(name);
    else if (!it->is_string())
        problem = "expected a string";
    else
        return it->get<std::string>();
    if (request.reply) request.reply->reject(argument_error(request.command, name, problem));
    return std::nullopt;
}

std::string unsupported_text(std::string_view plugin, std::string_view command) {
    return "plugin:" + std::string(plugin) + "|" + std::string(command) + " is not supported on this platform";
}

// The pointer refers into `call.args` and holds while those arguments stay unchanged. Unlike
// `string_arg`, this needs `call.reply` to be set.
const Json* require_arg(Invocation& call, std::string_view name, Json::value_t type) {
    const std::string key(name);
    const std::string command = "plugin:" + call.plugin + "|" + call.command;
    if (!call.args.is_object() || !call.args.contains(key) || call.args[key].is_null()) {
        call.reply->reject(argument_error(command, name, "command " + call.command + " missing required key " + key));
        return nullptr;
    }
    const Json& value = call.args[key];
    // The parser stores 5 as unsigned, but a Json built from an int is signed; asking for
    // number_unsigned accepts both and still refuses -1.
    bool fits = value.type() == type ||
                (type == Json::value_t::number_unsigned && value.is_number_integer() && value.get<std::int64_t>() >= 0);
    if (!fits) {
        // A value built from `type` alone exists just to supply the type's name.
        call.reply->reject(argument_error(command, name, std::string("expected ") +
                                                             Json(type).type_name() + ", found " + value.type_name()));
        return nullptr;
    }
    return &value;
}

std::optional<std::string> require_string(Invocation& call, std::string_view name) {
    if (auto* v = require_arg(call, name, Json::value_t::string)) return v->get<std::string>();
    return std::nullopt;
}

}  // namespace tolvaris::fw
