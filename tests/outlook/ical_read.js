// Reads an iCalendar text from standard input with ical.js (its folder is
// the first argument) and prints the method, summary, location and every
// occurrence of the event.
const loaded = require(process.argv[2]);
const ICAL = loaded.default || loaded;
const text = require('fs').readFileSync(0, 'utf8');
const calendar = new ICAL.Component(ICAL.parse(text));
const event = new ICAL.Event(calendar.getFirstSubcomponent('vevent'));
console.log([calendar.getFirstPropertyValue('method'), event.summary, event.location].join('|'));
const it = event.iterator();
for (let next = it.next(), n = 0; next && n < 500; next = it.next(), ++n) console.log(next.toICALString());
