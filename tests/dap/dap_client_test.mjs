// zolt-dap driven by the protocol's own test client (@vscode/debugadapter-testsupport's
// DebugClient), as editors' adapters are tested: every stop is compared with what zolt-run
// reports after the same number of steps.
//
//     ZOLT_DAP=build/src/cli/zolt-dap ZOLT_RUN=build/src/cli/zolt-run ZOLT_EXAMPLES=examples \
//         NODE_PATH=tests/dap/node_modules node --test tests/dap/dap_client_test.mjs
import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(path.resolve(process.env.NODE_PATH || '.', 'x.js'));
const { DebugClient } = require('@vscode/debugadapter-testsupport');

const DAP = process.env.ZOLT_DAP;
const RUN = process.env.ZOLT_RUN;
const EXAMPLES = process.env.ZOLT_EXAMPLES;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zolt-dap-'));

function source(name, text) {
  const file = path.join(work, name);
  fs.writeFileSync(file, text);
  return file;
}
const subroutine = path.join(EXAMPLES, 'subroutine.asm');
const chaser = path.join(EXAMPLES, 'chaser.asm');
const counter = path.join(EXAMPLES, 'counter.asm');

// A program written for the tests: a table summed by a subroutine, a store to port A, a break.
const sumtab = source('sumtab.s', `; sums a table
        .org $0200
START:  LDX #0          ; line 3
        LDA #0
        JSR ADD         ; line 5
        STA TOTAL
        STA PORT_A      ; line 7
        BRK             ; line 8
ADD:    CLC             ; line 9
LOOP:   ADC TABLE,X     ; line 10
        INX
        CPX #4
        BNE LOOP        ; line 13
        RTS             ; line 14
TOTAL = $0300
        .org $0010
TABLE:  .byte 1, 2, 3, 4  ; line 17
`);

// zolt-run's registers after n steps of the same program: "PC=0202 A=01 ... NVBDIZC=0000000".
// zolt-run's standard output, whatever its exit status says of the stop.
function runOutput(program, args) {
  try {
    return execFileSync(RUN, [program, ...args], { encoding: 'utf8' });
  } catch (e) {
    return e.stdout;
  }
}

function runState(program, steps, extra = []) {
  const out = runOutput(program, ['--max-steps', String(steps), ...extra]);
  const line = out.split('\n').find((l) => l.startsWith('PC='));
  return Object.fromEntries(line.split(' ').filter((w) => w.includes('=')).map((w) => w.split('=')));
}

async function registers(dc) {
  const scopes = await dc.scopesRequest({ frameId: 0 });
  const ref = scopes.body.scopes.find((s) => s.name === 'Registers').variablesReference;
  const vars = (await dc.variablesRequest({ variablesReference: ref })).body.variables;
  const value = (name) => vars.find((v) => v.name === name).value.split(' ')[0].replace('$', '');
  return {
    PC: value('PC'), A: value('A'), X: value('X'), Y: value('Y'), S: value('S'),
    NVBDIZC: ['N', 'V', 'B', 'D', 'I', 'Z', 'C'].map(value).join(''),
  };
}

async function variables(dc, scopeName) {
  const scopes = await dc.scopesRequest({ frameId: 0 });
  const ref = scopes.body.scopes.find((s) => s.name === scopeName).variablesReference;
  return (await dc.variablesRequest({ variablesReference: ref })).body.variables;
}

async function boardSteps(dc) {
  const vars = await variables(dc, 'Board');
  return Number(vars.find((v) => v.name === 'steps').value);
}

// The registers at this stop are zolt-run's after as many steps.
async function assertAgreesWithRun(dc, program, extra = []) {
  const steps = await boardSteps(dc);
  const expected = runState(program, steps, extra);
  assert.deepEqual(await registers(dc), {
    PC: expected.PC, A: expected.A, X: expected.X, Y: expected.Y, S: expected.S, NVBDIZC: expected.NVBDIZC,
  });
  return steps;
}

// Launches as an editor does; the first stopped event is waited for from the start, so that a
// quick stop is not missed.
async function start(dc, args, setUp = async () => {}) {
  const stopped = dc.waitForEvent('stopped', 20000);
  stopped.catch(() => {});
  await Promise.all([
    dc.waitForEvent('initialized').then(setUp).then(() => dc.configurationDoneRequest()),
    dc.initializeRequest({ adapterID: 'zolt', linesStartAt1: true, columnsStartAt1: true }).then(() => dc.launchRequest(args)),
  ]);
  return stopped;
}

async function stoppedAfter(dc, request) {
  const [event] = await Promise.all([dc.waitForEvent('stopped'), request]);
  return event.body;
}

async function topFrame(dc) {
  return (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames[0];
}

describe('zolt-dap', () => {
  let dc;
  beforeEach(async () => {
    dc = new DebugClient(DAP, '--stdio', 'zolt');
    await dc.start();
  });
  afterEach(async () => {
    await dc.stop();
  });

  test('initialize lists the capabilities as built', async () => {
    const caps = (await dc.initializeRequest({ adapterID: 'zolt' })).body;
    for (const c of ['supportsConfigurationDoneRequest', 'supportsFunctionBreakpoints', 'supportsConditionalBreakpoints',
                     'supportsHitConditionalBreakpoints', 'supportsLogPoints', 'supportsStepBack', 'supportsSetVariable',
                     'supportsReadMemoryRequest', 'supportsWriteMemoryRequest', 'supportsDisassembleRequest',
                     'supportsSteppingGranularity', 'supportsInstructionBreakpoints', 'supportsDataBreakpoints',
                     'supportsGotoTargetsRequest', 'supportsRestartRequest', 'supportsTerminateRequest'])
      assert.equal(caps[c], true, c);
    assert.deepEqual(caps.exceptionBreakpointFilters.map((f) => f.filter),
                     ['break', 'unimplemented', 'stackWrap', 'unwrittenRead', 'dataExecuted']);
  });

  test('a line breakpoint stops where zolt-run is after as many steps, with the JSR frames', async () => {
    const stop = await start(dc, { program: subroutine }, () =>
      dc.setBreakpointsRequest({ source: { path: subroutine }, breakpoints: [{ line: 40 }] }));
    assert.equal(stop.body.reason, 'breakpoint');
    const frames = (await dc.stackTraceRequest({ threadId: 1 })).body.stackFrames;
    assert.deepEqual(frames.map((f) => [f.name, f.line]),
                     [['DELAY, WAIT+1', 40], ['SHOW, SHOW+3', 30], ['AGAIN+2', 21]]);
    assert.equal(frames[0].source.path, subroutine);
    assert.equal(await assertAgreesWithRun(dc, subroutine), 10);
  });

  test('a breakpoint on a line without code moves to the next line that has one, or is refused', async () => {
    await dc.initializeRequest({ adapterID: 'zolt' });
    await dc.launchRequest({ program: sumtab, stopOnEntry: true });
    const answer = await dc.setBreakpointsRequest({ source: { path: sumtab }, breakpoints: [{ line: 1 }, { line: 15 }, { line: 99 }] });
    const [moved, data, none] = answer.body.breakpoints;
    assert.equal(moved.verified, true);
    assert.equal(moved.line, 3);
    assert.match(moved.message, /moved to line 3/);
    assert.equal(data.verified, false);
    assert.equal(none.verified, false);
    assert.match(none.message, /no instruction on line 99/);
  });

  test('condition, hit count and log message, in the assembler\'s expressions', async () => {
    const output = [];
    dc.on('output', (e) => output.push(e.body.output));
    const stop = await start(dc, { program: sumtab }, async () => {
      await dc.setBreakpointsRequest({ source: { path: sumtab }, breakpoints: [
        { line: 11, logMessage: 'X={X} A={A} byte={[TABLE+X]}' },
        { line: 13, condition: 'A >= 6', hitCondition: '2' },
      ] });
    });
    assert.equal(stop.body.reason, 'breakpoint');
    const r = await registers(dc);
    assert.equal(r.A, '0A');  // 1+2+3 = 6 at the first hit, 10 at the second
    assert.equal(r.X, '04');
    assert.deepEqual(output.filter((o) => o.startsWith('X=')),
                     ['X=$00 A=$01 byte=$01\n', 'X=$01 A=$03 byte=$02\n', 'X=$02 A=$06 byte=$03\n', 'X=$03 A=$0A byte=$04\n']);
    await assertAgreesWithRun(dc, sumtab);
  });

  test('a condition that names nothing is not verified, with the reason', async () => {
    await dc.initializeRequest({ adapterID: 'zolt' });
    await dc.launchRequest({ program: sumtab, stopOnEntry: true });
    const bp = (await dc.setBreakpointsRequest({ source: { path: sumtab }, breakpoints: [{ line: 10, condition: 'NOSUCH = 1' }] })).body.breakpoints[0];
    assert.equal(bp.verified, false);
    assert.match(bp.message, /unknown name 'NOSUCH'/);
  });

  test('function and instruction breakpoints', async () => {
    let stop = await start(dc, { program: sumtab }, async () => {
      await dc.customRequest('setFunctionBreakpoints', { breakpoints: [{ name: 'ADD' }] });
      await dc.customRequest('setInstructionBreakpoints', { breakpoints: [{ instructionReference: '0x020A' }] });
    });
    assert.equal(stop.body.reason, 'function breakpoint');
    assert.equal((await topFrame(dc)).line, 9);
    stop = await stoppedAfter(dc, dc.continueRequest({ threadId: 1 }));
    assert.equal(stop.reason, 'instruction breakpoint');
    assert.equal((await topFrame(dc)).instructionPointerReference, '0x020A');
    await assertAgreesWithRun(dc, sumtab);
  });

  test('next steps over a JSR, stepIn into it, stepOut to the matching RTS', async () => {
    await start(dc, { program: sumtab, stopOnEntry: true });
    await stoppedAfter(dc, dc.nextRequest({ threadId: 1 }));
    await stoppedAfter(dc, dc.nextRequest({ threadId: 1 }));
    assert.equal((await topFrame(dc)).line, 5);
    await stoppedAfter(dc, dc.nextRequest({ threadId: 1 }));
    assert.equal((await topFrame(dc)).line, 6);
    assert.equal(await assertAgreesWithRun(dc, sumtab), 3 + 1 + 4 * 4 + 1);

    await stoppedAfter(dc, dc.restartRequest({}));
    for (let i = 0; i < 3; ++i)
      await stoppedAfter(dc, dc.stepInRequest({ threadId: 1 }));
    assert.equal((await topFrame(dc)).line, 9);
    await stoppedAfter(dc, dc.stepInRequest({ threadId: 1, granularity: 'instruction' }));
    await stoppedAfter(dc, dc.stepOutRequest({ threadId: 1 }));
    const frame = await topFrame(dc);
    assert.equal(frame.line, 6);
    assert.equal(await assertAgreesWithRun(dc, sumtab), 3 + 1 + 4 * 4 + 1);
  });

  test('a break stops as an exception with the board\'s text and the line; the state is zolt-run\'s', async () => {
    const stop = await start(dc, { program: sumtab });
    assert.equal(stop.body.reason, 'exception');
    assert.equal(stop.body.description, 'Break instruction encountered');
    assert.match(stop.body.text, /START\+13, sumtab.s:8/);
    const r = await registers(dc);
    assert.equal(r.S, '01FF');
    assert.equal(r.PC, '020E');
    await assertAgreesWithRun(dc, sumtab);
  });

  test('an unimplemented opcode stops with the board\'s text, where it lies in data', async () => {
    const forgotten = source('forgot.s', `        .org $0200
        JSR SUM
        BRK
SUM:    LDA #1
TABLE:  .byte $FF, 2
`);
    const stop = await start(dc, { program: forgotten });
    assert.equal(stop.body.description, 'instruction code at 0206 not implemented');
    assert.match(stop.body.text, /TABLE\+0, forgot.s:5/);
    await assertAgreesWithRun(dc, forgotten);
  });

  test('with the break filter cleared the run ends at the break, as on the board', async () => {
    await dc.initializeRequest({ adapterID: 'zolt' });
    await dc.launchRequest({ program: sumtab });
    await dc.setExceptionBreakpointsRequest({ filters: ['unimplemented'] });
    const [exited] = await Promise.all([dc.waitForEvent('exited'), dc.waitForEvent('terminated'), dc.configurationDoneRequest()]);
    assert.equal(exited.body.exitCode, 0);
  });

  test('each change of port A goes to the console as --ports shows it', async () => {
    const lines = [];
    dc.on('output', (e) => { if (e.body.category === 'stdout') lines.push(e.body.output); });
    await start(dc, { program: chaser }, () =>
      dc.setBreakpointsRequest({ source: { path: chaser }, breakpoints: [{ line: 17, hitCondition: '3' }] }));
    const steps = await boardSteps(dc);
    const ports = runOutput(chaser, ['--ports', '--max-steps', String(steps)])
      .split('\n').filter((l) => /^ *\d+ /.test(l)).map((l) => l + '\n');
    assert.ok(ports.length >= 3);
    assert.deepEqual(lines, ports);
  });

  test('the start zolt-run offers: start address, registers, flags, power-on seed', async () => {
    const args = { program: sumtab, stopOnEntry: true, start: 'LOOP', a: '05', x: '01', flags: '0000001' };
    await start(dc, args);
    assert.deepEqual(await registers(dc), { PC: '020F', A: '05', X: '01', Y: '00', S: '01FF', NVBDIZC: '0000001' });
    for (let i = 0; i < 5; ++i)
      await stoppedAfter(dc, dc.stepInRequest({ threadId: 1, granularity: 'instruction' }));
    await assertAgreesWithRun(dc, sumtab, ['--start', '020F', '--a', '05', '--x', '01', '--flags', '0000001']);

    await stoppedAfter(dc, dc.restartRequest({ arguments: { program: sumtab, stopOnEntry: true, powerOn: 7 } }));
    for (let i = 0; i < 4; ++i)
      await stoppedAfter(dc, dc.stepInRequest({ threadId: 1, granularity: 'instruction' }));
    await assertAgreesWithRun(dc, sumtab, ['--power-on', '7']);
  });

  test('stepBack and reverseContinue go back over the history to the same states', async () => {
    await start(dc, { program: subroutine }, () =>
      dc.setBreakpointsRequest({ source: { path: subroutine }, breakpoints: [{ line: 44 }] }));
    const at44 = await assertAgreesWithRun(dc, subroutine);
    for (let i = 0; i < 3; ++i)
      await stoppedAfter(dc, dc.customRequest('stepBack', { threadId: 1, granularity: 'instruction' }));
    assert.equal(await assertAgreesWithRun(dc, subroutine), at44 - 3);
    const stop = await stoppedAfter(dc, dc.customRequest('reverseContinue', { threadId: 1 }));
    assert.equal(stop.description, 'The start of the history');
    assert.equal(await boardSteps(dc), 0);
    assert.equal((await registers(dc)).PC, '0200');
    await stoppedAfter(dc, dc.continueRequest({ threadId: 1 }));
    assert.equal(await assertAgreesWithRun(dc, subroutine), at44);
  });

  test('the way back reaches over a long continue: stepBack, then reverseContinue to the start', async () => {
    // The 3000th INC PORT_A comes some 75,000 steps in: the history's copies of the machine lie
    // behind it, and going back replays from them.
    await start(dc, { program: counter }, () =>
      dc.setBreakpointsRequest({ source: { path: counter }, breakpoints: [{ line: 17, hitCondition: '=3000' }] }));
    const far = await assertAgreesWithRun(dc, counter);
    assert.ok(far > 70000, `${far} steps`);
    for (let i = 0; i < 3; ++i)
      await stoppedAfter(dc, dc.customRequest('stepBack', { threadId: 1, granularity: 'instruction' }));
    assert.equal(await assertAgreesWithRun(dc, counter), far - 3);
    await dc.setBreakpointsRequest({ source: { path: counter }, breakpoints: [{ line: 12 }] });
    const stop = await stoppedAfter(dc, dc.customRequest('reverseContinue', { threadId: 1 }));
    assert.equal(stop.reason, 'breakpoint');
    assert.equal(await assertAgreesWithRun(dc, counter), 0);
  });

  test('data breakpoints: port A written, and the stack page written below S', async () => {
    const stop = await start(dc, { program: sumtab }, async () => {
      const info = (await dc.customRequest('dataBreakpointInfo', { name: 'PORT_A' })).body;
      assert.equal(info.dataId, '0901');
      await dc.customRequest('setDataBreakpoints', { breakpoints: [{ dataId: info.dataId, accessType: 'write' }] });
    });
    assert.equal(stop.body.reason, 'data breakpoint');
    assert.equal((await topFrame(dc)).line, 8);  // after the STA PORT_A of line 7
    await assertAgreesWithRun(dc, sumtab);

    const below = source('below.s', `        .org $0200
        LDA #1
        STA $01F0
        BRK
`);
    await stoppedAfter(dc, dc.restartRequest({ arguments: { program: below, stopOnEntry: true } }));
    await dc.customRequest('setDataBreakpoints', { breakpoints: [{ dataId: 'below S' }] });
    const again = await stoppedAfter(dc, dc.continueRequest({ threadId: 1 }));
    assert.equal(again.reason, 'data breakpoint');
    assert.equal((await registers(dc)).PC, '0205');
  });

  test('variables: port A with its lights, the used stack, labels with their bytes; setVariable', async () => {
    const stop = await start(dc, { program: subroutine }, () =>
      dc.setBreakpointsRequest({ source: { path: subroutine }, breakpoints: [{ line: 39 }] }));
    const port = await variables(dc, 'Port A');
    assert.deepEqual(port.map((v) => v.value), ['$55', '.*.*.*.*  (PA7..PA0)']);
    const stack = await variables(dc, 'Stack');
    assert.deepEqual(stack.map((v) => v.name), ['01FF', '01FE', '01FD', '01FC', '01FB', '01FA']);
    const symbols = await variables(dc, 'Labels and constants');
    assert.equal(symbols.find((v) => v.name === 'DELAY').value, '$0310: 48');
    await dc.customRequest('setVariable', { variablesReference: 1, name: 'X', value: '1' });
    await dc.customRequest('setVariable', { variablesReference: 1, name: 'C', value: '1' });
    const r = await registers(dc);
    assert.equal(r.X, '01');
    assert.equal(r.NVBDIZC.at(-1), '1');
  });

  test('readMemory, writeMemory, disassemble, evaluate, goto', async () => {
    await start(dc, { program: sumtab, stopOnEntry: true });
    const read = (await dc.customRequest('readMemory', { memoryReference: 'TABLE', count: 4 })).body;
    assert.equal(read.address, '0x0010');
    assert.deepEqual([...Buffer.from(read.data, 'base64')], [1, 2, 3, 4]);
    await dc.customRequest('writeMemory', { memoryReference: '0x0010', data: Buffer.from([10]).toString('base64') });
    const hover = (await dc.evaluateRequest({ expression: 'TABLE', context: 'hover' })).body;
    assert.equal(hover.result, '$10 (16), [TABLE] = $0A');
    assert.equal((await dc.evaluateRequest({ expression: '[TABLE+1] * 2 = 4' })).body.result, '$01 (1)');
    const dis = (await dc.customRequest('disassemble', { memoryReference: '0x0200', instructionCount: 3 })).body.instructions;
    assert.deepEqual(dis.map((i) => [i.address, i.instruction, i.symbol, i.line]),
                     [['0x0200', 'LDX #$00', 'START', 3], ['0x0202', 'LDA #$00', undefined, 4], ['0x0204', 'JSR $020E', undefined, 5]]);
    const targets = (await dc.customRequest('gotoTargets', { source: { path: sumtab }, line: 9 })).body.targets;
    await stoppedAfter(dc, dc.customRequest('goto', { threadId: 1, targetId: targets[0].id }));
    assert.equal((await topFrame(dc)).line, 9);
  });

  test('a program that does not assemble: its errors on the console, the launch refused', async () => {
    const bad = source('bad.s', '        LDA #1\n        FOO\n');
    const output = [];
    dc.on('output', (e) => output.push(e.body.output));
    await dc.initializeRequest({ adapterID: 'zolt' });
    await assert.rejects(dc.launchRequest({ program: bad }), /does not assemble/);
    assert.ok(output.some((o) => o.startsWith(bad + ':2:9: error:')), output.join(''));
  });

  test('an unknown request and bad arguments get error responses; the session goes on', async () => {
    await dc.initializeRequest({ adapterID: 'zolt' });
    await assert.rejects(dc.customRequest('noSuchRequest', {}), /does not know the request 'noSuchRequest'/);
    await assert.rejects(dc.launchRequest({}), /launch needs 'program'/);
    await assert.rejects(dc.customRequest('setBreakpoints', { source: { path: sumtab }, breakpoints: [{ line: 'x' }] }),
                         /arguments/);
    await dc.launchRequest({ program: sumtab, stopOnEntry: true });
  });
});

test('zolt-dap over TCP on 127.0.0.1', async () => {
  const server = spawn(DAP, ['--port', '0']);
  const exited = new Promise((resolve) => server.on('exit', resolve));
  const port = await new Promise((resolve) => {
    server.stdout.on('data', (d) => {
      const m = /127\.0\.0\.1:(\d+)/.exec(String(d));
      if (m)
        resolve(Number(m[1]));
    });
  });
  const dc = new DebugClient(DAP, '', 'zolt');
  await dc.start(port);
  const stop = await start(dc, { program: sumtab });
  assert.equal(stop.body.reason, 'exception');
  await dc.disconnectRequest({});
  assert.equal(await exited, 0);
  dc.stopAdapter();  // stop() would send a second disconnect to an adapter that has gone
});
