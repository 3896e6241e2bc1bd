// Which rows of the notification page's table are messages, and which of
// those are new, read from rows as the program writes them.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {tableRows} from '../../web/table-rows.js';

// A <tr> of cells given as [text, attributes].
const cell = ([text, attributes = {}]) => ({
  textContent: text,
  hasAttribute: (name) => Object.hasOwn(attributes, name),
});
const tr = (...cells) => ({cells: cells.map(cell)});
const kGrey = {width: '23%', bgcolor: '#C0C0C0'};

test('new rows have no grey time cell; notes and rows without two cells are no messages', () => {
  const rows = [
    tr(['\n  17.12.2026 04:10:00 ', {width: '23%'}], ['  Disk full on db02\n']),
    tr(['', {width: '23%'}], ['3 more new notifications are waiting: they are shown next.']),
    tr(['17.12.2026 04:00:00', kGrey], ['Backup done', kGrey]),
    tr(['17.12.2026 03:00:00', {bgcolor: ''}], ['Heard, grey given empty']),
    tr(['17.12.2026 02:00:00']),
    tr(['17.12.2026 01:00:00'], ['New, the text cell grey', kGrey]),
  ];
  assert.deepEqual(tableRows(rows).map(({element, ...row}) => [rows.indexOf(element), row]), [
    [0, {time: '17.12.2026 04:10:00', text: 'Disk full on db02', isNew: true}],
    [2, {time: '17.12.2026 04:00:00', text: 'Backup done', isNew: false}],
    [3, {time: '17.12.2026 03:00:00', text: 'Heard, grey given empty', isNew: false}],
    [5, {time: '17.12.2026 01:00:00', text: 'New, the text cell grey', isNew: true}],
  ]);
  assert.deepEqual(tableRows([]), []);
});
