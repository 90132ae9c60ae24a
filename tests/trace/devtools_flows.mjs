// Loads a timeline (argv[2], a closed Trace Event array) with Chrome DevTools' trace engine
// (the package's folder in argv[3]) and prints what it bound: "flows F bound B across A".
// F counts the flows the file starts and ends, B those the engine binds to a send's slice and
// a receive's, A those of B whose ends are in two processes.
import fs from 'node:fs';
import path from 'node:path';
import {pathToFileURL} from 'node:url';

const [timelinePath, enginePath] = process.argv.slice(2);
const engine = await import(pathToFileURL(path.join(enginePath, 'analyze-trace.mjs')).href);
const events = JSON.parse(fs.readFileSync(timelinePath, 'utf8'));

const starts = new Map(events.filter(e => e.ph === 's').map(e => [e.id, e]));
const ended = events.filter(e => e.ph === 'f' && starts.has(e.id));
const flowsAcross = ended.filter(e => starts.get(e.id).pid !== e.pid).length;
const {parsedTrace} = await engine.analyzeEvents(events);
const slice = prefix => e => e.ph === 'X' && e.name.startsWith(prefix);
const bound = parsedTrace.data.Flows.flows.filter(
    flow => flow.length === 2 && slice('send ')(flow[0]) && slice('receive ')(flow[1]));
const across = bound.filter(flow => flow[0].pid !== flow[1].pid).length;
console.log(`flows ${ended.length} across ${flowsAcross} bound ${bound.length} across ${across}`);
