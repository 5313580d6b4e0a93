// The key-value store: stores named by file name in the app data folder, held in memory
// and saved on request.
#include <map>

#include "tolvaris/fw/app.h"
#include "tolvaris/fw/plugins.h"
#include "tolvaris/fw/store_file.h"

namespace tolvaris::fw {

namespace {

// Holds open stores by resource id. A page calls load with a file name, gets an id, and uses it
// for the other store commands. Changes touch memory until save writes them. The second name,
// resources, is there so that close can release an id.
class StorePlugin final : public Plugin {
public:
    std::vector<std::string> names() const override { return {"store", "resources"}; }
    void initialize(AppHandle& app) override { dir_ = app.folders().data; }

    void handle(Invocation& call) override {
        if (call.plugin == "resources") {
            if (call.command != "close") return call.reply->reject(unsupported_text(call.plugin, call.command));
            auto rid = require_arg(call, "rid", Json::value_t::number_unsigned);
            if (!rid) return;
            // Drops the data held in memory without saving, so a save has to come first if changes
            // matter. An unknown id is not an error.
            stores_.erase(rid->get<std::uint64_t>());
            return call.reply->resolve(nullptr);
        }
        const auto& c = call.command;
        if (c == "load" || c == "get_store") return open(call, c == "load");
        auto rid = require_arg(call, "rid", Json::value_t::number_unsigned);
        if (!rid) return;
        auto it = stores_.find(rid->get<std::uint64_t>());
        if (it == stores_.end()) return call.reply->reject("store resource " + rid->dump() + " does not exist");
        Store& store = it->second;
        // A reference, so the edits below change the stored data and not a copy.
        Json& data = store.data;
        if (c == "get") {
            auto key = require_string(call, "key");
            if (!key) return;
            auto v = data.find(*key);
            // Answers with a value and a found mark, so a stored null gives [null, true] and a
            // missing key gives [null, false].
            return call.reply->resolve(v == data.end() ? Json::array({nullptr, false}) : Json::array({*v, true}));
        }
        if (c == "set") {
            auto key = require_string(call, "key");
            if (!key) return;
            // Creates the key or replaces its value; a call without a value stores null.
            data[*key] = call.args.value("value", Json());
            return call.reply->resolve(nullptr);
        }
        if (c == "has") {
            auto key = require_string(call, "key");
            if (!key) return;
            return call.reply->resolve(data.contains(*key));
        }
        if (c == "delete") {
            auto key = require_string(call, "key");
            if (!key) return;
            return call.reply->resolve(data.erase(*key) > 0);
        }
        if (c == "save") {
            if (auto error = write_store_file(store.file, data)) return call.reply->reject(*error);
            return call.reply->resolve(nullptr);
        }
        if (c == "reload") {
            std::string error;
            // Reads into a separate value first, so a failed read leaves the data in memory as it
            // was. On success unsaved changes are replaced.
            auto fresh = read_store_file(store.file, &error);
            if (!fresh) return call.reply->reject(error);
            data = std::move(*fresh);
            return call.reply->resolve(nullptr);
        }
        if (c == "clear" || c == "reset") {  // no defaults are declared, so reset empties too
            data = Json::object();
            return call.reply->resolve(nullptr);
        }
        if (c == "length") return call.reply->resolve(data.size());
        // One walk serves three commands: for a = 1 and b = 2, keys gives ["a","b"], values gives
        // [1,2] and entries gives [["a",1],["b",2]].
        Json out = Json::array();
        for (auto& [k, v] : data.items()) {
            if (c == "keys") out.push_back(k);
            else if (c == "values") out.push_back(v);
            else if (c == "entries") out.push_back(Json::array({k, v}));
            else return call.reply->reject(unsupported_text(call.plugin, c));
        }
        call.reply->resolve(out);
    }

private:
    struct Store {
        std::string name;
        std::filesystem::path file;
        Json data;
    };

    // Serves load and get_store, which differ only when the store is not open yet: load reads the
    // file, get_store answers null without touching the disk.
    void open(Invocation& call, bool load) {
        auto name = require_string(call, "path");
        if (!name) return;
        // Checked before the name is joined to the folder, since a separator or parent segment
        // could lead out of it.
        if (!is_plain_file_name(*name))
            return call.reply->reject("store path \"" + *name + "\" must be a plain file name inside the app data folder");
        // A store already open yields its existing id, so two loads of one name share the same
        // data instead of overwriting each other's saves.
        for (auto& [rid, store] : stores_)
            if (store.name == *name) return call.reply->resolve(rid);
        if (!load) return call.reply->resolve(nullptr);
        Store store{*name, dir_ / *name, {}};
        std::string error;
        // The store is registered only after a successful read, so a failure uses up no id and
        // leaves no entry.
        auto data = read_store_file(store.file, &error);
        if (!data) return call.reply->reject(error);
        store.data = std::move(*data);
        auto rid = next_rid_++;
        stores_.emplace(rid, std::move(store));
        call.reply->resolve(rid);
    }

    std::filesystem::path dir_;
    std::map<std::uint64_t, Store> stores_;
    // Only ever counts up, so the id of a closed store does not come to mean another one.
    std::uint64_t next_rid_ = 1;
};

}  // namespace

std::unique_ptr<Plugin> store_plugin() { return std::make_unique<StorePlugin>(); }

}  // namespace tolvaris::fw
