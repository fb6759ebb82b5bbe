// A checker of the part of JSON Schema that docs/json.schema.json uses:
// type (one or a list), const, enum, minimum, properties, required,
// additionalProperties false, items and local $ref. Anything else in a
// schema is reported, so the schema cannot silently outgrow the checker.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvia::testing {

// Checks a JSON document against a schema by walking both together from their roots. The
// constructor keeps the schema, and Check starts with an empty error list that the recursive walk
// fills, so one checker can serve many documents. Each error starts with the path of the value,
// such as $.uses[0].section. The walk goes on after most errors, so one call can report several.
class JsonSchemaCheck {
 public:
  explicit JsonSchemaCheck(nlohmann::json Schema) : root_(std::move(Schema)) {}

  // The places where Doc breaks the schema, empty when it conforms.
  std::vector<std::string> Check(const nlohmann::json& Doc) const {
    std::vector<std::string> errors;
    Walk(root_, Doc, "$", errors);
    return errors;
  }

 private:
  nlohmann::json root_;

  // An unknown type name matches nothing, so it shows up as a type error. The integer test goes by
  // how the number is stored: 2 passes, 2.0 does not.
  static bool HasType(const nlohmann::json& V, const std::string& T) {
    if (T == "object") return V.is_object();
    if (T == "array") return V.is_array();
    if (T == "string") return V.is_string();
    if (T == "integer") return V.is_number_integer();
    if (T == "number") return V.is_number();
    if (T == "boolean") return V.is_boolean();
    if (T == "null") return V.is_null();
    return false;
  }

  void Walk(const nlohmann::json& S, const nlohmann::json& V, const std::string& At,
            std::vector<std::string>& Errors) const {
    static const std::vector<std::string> known = {"$schema", "title", "type", "const", "enum", "minimum",
                                                   "properties", "required", "additionalProperties", "items",
                                                   "$ref", "$defs", "description"};
    for (auto it = S.begin(); it != S.end(); ++it)
      if (std::find(known.begin(), known.end(), it.key()) == known.end())
        Errors.push_back(At + ": schema keyword " + it.key() + " is not checked");
    // References are looked up from the root schema, whatever the depth: #/$defs/x leads to the
    // entry x. The path stays the same because the value does, and the keywords beside $ref are
    // still applied afterwards.
    if (S.contains("$ref")) {
      std::string ref = S["$ref"];
      const std::string prefix = "#/$defs/";
      if (ref.rfind(prefix, 0) != 0 || !root_["$defs"].contains(ref.substr(prefix.size()))) {
        Errors.push_back(At + ": unknown $ref " + ref);
        return;
      }
      Walk(root_["$defs"][ref.substr(prefix.size())], V, At, Errors);
    }
    if (S.contains("type")) {
      bool ok = false;
      if (S["type"].is_array()) {
        for (const auto& t : S["type"]) ok = ok || HasType(V, t);
      } else {
        ok = HasType(V, S["type"]);
      }
      // Stops here on a wrong type, as the checks below would only add follow-up errors about the
      // same value.
      if (!ok) {
        Errors.push_back(At + ": " + V.dump().substr(0, 60) + " is not of type " + S["type"].dump());
        return;
      }
    }
    if (S.contains("const") && V != S["const"]) Errors.push_back(At + ": not " + S["const"].dump());
    if (S.contains("enum")) {
      bool found = false;
      for (const auto& e : S["enum"]) found = found || e == V;
      if (!found) Errors.push_back(At + ": " + V.dump() + " is none of " + S["enum"].dump());
    }
    // The bound itself passes, and values that are not numbers are left to the type check.
    if (S.contains("minimum") && V.is_number() && V.get<double>() < S["minimum"].get<double>())
      Errors.push_back(At + ": below " + S["minimum"].dump());
    if (V.is_object()) {
      if (S.contains("required"))
        for (const auto& r : S["required"])
          if (!V.contains(r.get<std::string>())) Errors.push_back(At + ": no " + r.get<std::string>());
      // Static, so that the reference below binds to a lasting object when the schema lists no
      // properties.
      static const nlohmann::json none = nlohmann::json::object();
      const nlohmann::json& props = S.contains("properties") ? S["properties"] : none;
      // A key the schema doesn't list is an error only where additionalProperties is false;
      // otherwise its value goes unchecked.
      for (auto it = V.begin(); it != V.end(); ++it) {
        if (props.contains(it.key()))
          Walk(props[it.key()], it.value(), At + "." + it.key(), Errors);
        else if (S.contains("additionalProperties") && S["additionalProperties"] == false)
          Errors.push_back(At + ": unexpected " + it.key());
      }
    }
    if (V.is_array() && S.contains("items"))
      for (size_t k = 0; k < V.size(); ++k) Walk(S["items"], V[k], At + "[" + std::to_string(k) + "]", Errors);
  }
};

}  // namespace morvia::testing
