#!/usr/bin/python3
# The grader's reports as other programs read them, for the tests:
#
#   report_check.py junit FILE           junitparser reads FILE; prints what it read as JSON
#   report_check.py schema SCHEMA FILE   jsonschema checks FILE against SCHEMA; status 1 and the
#                                        reason when it does not hold
import json
import sys


def junit(path):
    from junitparser import JUnitXml

    xml = JUnitXml.fromfile(path)
    suites = []
    for suite in xml:
        cases = []
        for case in suite:
            cases.append({
                "classname": case.classname,
                "name": case.name,
                "time": case.time,
                "passed": case.is_passed,
                "results": [{"tag": r._tag, "message": r.message, "text": r.text} for r in case.result],
                "system_out": case.system_out,
            })
        suites.append({
            "name": suite.name,
            "tests": suite.tests,
            "failures": suite.failures,
            "errors": suite.errors,
            "time": suite.time,
            "timestamp": suite.timestamp,
            "hostname": suite.hostname,
            "cases": cases,
        })
    print(json.dumps({"root": xml._tag, "suites": suites}))


def schema(schema_path, path):
    import jsonschema

    with open(schema_path) as f:
        s = json.load(f)
    with open(path, "rb") as f:
        document = json.loads(f.read().decode("utf-8"))
    try:
        jsonschema.validate(document, s)
    except jsonschema.ValidationError as e:
        print(e.message)
        sys.exit(1)


if __name__ == "__main__":
    if sys.argv[1] == "junit":
        junit(sys.argv[2])
    else:
        schema(sys.argv[2], sys.argv[3])
