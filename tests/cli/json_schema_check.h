#pragma once
// Checks a JSON value against a JSON Schema, for the keywords the project's
// schema files use: type, const, enum, required, properties,
// additionalProperties (false), items, minimum. A schema with any other
// keyword that constrains values is refused, so a schema edited beyond what
// this checks fails its test instead of passing unchecked.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The schema file from the source tree's docs folder.
nlohmann::json LoadSchema(const std::string& name);

// Keywords of the schema (and of every schema inside it) this check does not
// understand; empty when it checks everything the schema says.
std::vector<std::string> UnknownSchemaKeywords(const nlohmann::json& schema);

// Every way the value breaks the schema, each "path: what"; empty when it
// holds.
std::vector<std::string> SchemaViolations(const nlohmann::json& value, const nlohmann::json& schema);
