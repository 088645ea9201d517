#!/usr/bin/env python3
"""Checks autograder results files against the format's schema: each FILE
one JSON object with its score and its tests.

    gradescopecheck.py FILE...
"""
import json
import sys

NUMBER = {"type": "number", "minimum": 0}
SCHEMA = {
    "type": "object",
    "required": ["score", "tests"],
    "properties": {
        "score": NUMBER,
        "tests": {
            "type": "array",
            "items": {
                "type": "object",
                "required": ["name", "score", "max_score", "status", "output"],
                "properties": {
                    "name": {"type": "string", "minLength": 1},
                    "score": NUMBER,
                    "max_score": NUMBER,
                    "status": {"type": "string", "enum": ["passed", "failed"]},
                    "output": {"type": "string"},
                },
            },
        },
    },
}

TYPES = {
    "object": dict,
    "array": list,
    "string": str,
    # JSON's numbers; a bool is no number here.
    "number": (int, float),
}


def problems(value, schema, where):
    """Every way value departs from schema, as 'where: what'."""
    kind = schema["type"]
    if not isinstance(value, TYPES[kind]) or isinstance(value, bool):
        return ["%s: not a JSON %s" % (where, kind)]
    found = []
    if kind == "object":
        for name in schema["required"]:
            if name not in value:
                found.append("%s: no member %s" % (where, name))
        for name, member in value.items():
            if name not in schema["properties"]:
                found.append("%s: member %s is not in the format" % (where, name))
            else:
                found += problems(member, schema["properties"][name], "%s.%s" % (where, name))
    elif kind == "array":
        for i, item in enumerate(value):
            found += problems(item, schema["items"], "%s[%d]" % (where, i))
    elif kind == "string":
        if len(value) < schema.get("minLength", 0):
            found.append("%s: empty" % where)
        if "enum" in schema and value not in schema["enum"]:
            found.append("%s: %r is none of %s" % (where, value, ", ".join(schema["enum"])))
    elif value < schema.get("minimum", value):
        found.append("%s: below %s" % (where, schema["minimum"]))
    return found


def check(path):
    with open(path, encoding="utf-8") as f:
        results = json.load(f)
    found = problems(results, SCHEMA, path)
    if found:
        return found
    # What the grader adds up must be what the file says.
    for i, test in enumerate(results["tests"]):
        if test["score"] > test["max_score"] + 1e-9:
            found.append("%s.tests[%d]: score above max_score" % (path, i))
    total = sum(test["score"] for test in results["tests"])
    if abs(total - results["score"]) > 1e-6:
        found.append("%s: score %s is not the tests' sum %s" % (path, results["score"], total))
    return found


def main(paths):
    found = []
    for path in paths:
        try:
            found += check(path)
        except (OSError, ValueError) as e:
            found.append("%s: %s" % (path, e))
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found or not paths else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
