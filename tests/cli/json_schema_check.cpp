/*
 * Validates a JSON value by walking it and its schema together, and separately walks the schema
 * alone for keywords the validation does not handle. Both walks recurse, carry a path that grows
 * with the depth, and append to one list owned by the public function that started them. A clean
 * list of violations means little unless the schema has also passed the keyword walk, since
 * validation skips keywords it does not know.
 */
#include "json_schema_check.h"

#include <fstream>
#include <set>

namespace {

// Keywords that only describe.
const std::set<std::string> kNotes = {"$schema", "$id", "title", "description"};
// Must match the keywords Check looks up: a name added here alone would be accepted in schemas but
// never enforced.
const std::set<std::string> kChecked = {"type",  "const",   "enum",       "required",
                                        "items", "minimum", "properties", "additionalProperties"};

// A whole number written as 1.0 is a float to the library, so it is a "number" but not an
// "integer". An unlisted type name matches no value.
bool HasType(const nlohmann::json& value, const std::string& type) {
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "null") return value.is_null();
    return false;
}

// Faults add up instead of ending the walk, so one value can report several. With {"a":[5]} and a
// minimum of 6 on the items, the path grows from "$" to "$.a" to "$.a[0]", giving "$.a[0]: below
// 6".
void Check(const nlohmann::json& value, const nlohmann::json& schema, const std::string& path,
           std::vector<std::string>& faults) {
    if (const auto type = schema.find("type"); type != schema.end() && !HasType(value, type->get<std::string>()))
        faults.push_back(path + ": not of type " + type->get<std::string>() + ": " + value.dump());
    if (const auto expected = schema.find("const"); expected != schema.end() && value != *expected)
        faults.push_back(path + ": " + value.dump() + " is not " + expected->dump());
    if (const auto choices = schema.find("enum"); choices != schema.end()) {
        bool found = false;
        for (const auto& choice : *choices) found = found || choice == value;
        if (!found) faults.push_back(path + ": " + value.dump() + " is none of " + choices->dump());
    }
    // The bound itself passes; a value that is not a number is left to the type check.
    if (const auto minimum = schema.find("minimum");
        minimum != schema.end() && value.is_number() && value.get<double>() < minimum->get<double>())
        faults.push_back(path + ": below " + minimum->dump());
    if (value.is_object()) {
        if (const auto required = schema.find("required"); required != schema.end())
            for (const auto& name : *required)
                if (!value.contains(name.get<std::string>())) faults.push_back(path + ": lacks " + name.dump());
        const auto properties = schema.find("properties");
        // Without the keyword an object is open, and its extra fields pass unchecked.
        const bool closed = schema.value("additionalProperties", true) == false;
        for (const auto& [key, item] : value.items()) {
            if (properties != schema.end() && properties->contains(key))
                Check(item, (*properties)[key], path + "." + key, faults);
            else if (closed)
                faults.push_back(path + ": field " + key + " is not in the schema");
        }
    }
    if (value.is_array())
        if (const auto items = schema.find("items"); items != schema.end())
            for (size_t i = 0; i < value.size(); ++i)
                Check(value[i], *items, path + "[" + std::to_string(i) + "]", faults);
}

void Unknown(const nlohmann::json& schema, const std::string& path, std::vector<std::string>& found) {
    if (!schema.is_object()) return;
    for (const auto& [key, item] : schema.items()) {
        if (kNotes.count(key) != 0) continue;
        if (kChecked.count(key) == 0) {
            found.push_back(path + key);
            continue;
        }
        if (key == "items") Unknown(item, path + "items.", found);
        // The keys here are field names, not keywords, so only their schemas are walked: an
        // unknown "pattern" under field a is reported as "a.pattern".
        if (key == "properties")
            for (const auto& [name, property] : item.items()) Unknown(property, path + name + ".", found);
        if (key == "additionalProperties" && item != false) found.push_back(path + key + " other than false");
    }
}

}  // namespace

nlohmann::json LoadSchema(const std::string& name) {
    std::ifstream in(std::string(KPX_SOURCE_DIR) + "/docs/" + name);
    // With exceptions off, a file that is missing or malformed yields a discarded value.
    return nlohmann::json::parse(in, nullptr, false);
}

std::vector<std::string> UnknownSchemaKeywords(const nlohmann::json& schema) {
    std::vector<std::string> found;
    Unknown(schema, "", found);
    return found;
}

std::vector<std::string> SchemaViolations(const nlohmann::json& value, const nlohmann::json& schema) {
    std::vector<std::string> faults;
    Check(value, schema, "$", faults);
    return faults;
}
