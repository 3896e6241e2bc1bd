// The language picker names each voice language in the browser's language.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {languageName} from '../../web/controls.js';

test('voice languages by name; a code without a name stays as it is', () => {
  const cases = [
    {code: 'de-DE', locale: 'en-US', name: 'German (Germany)'},
    {code: 'de-DE', locale: 'de-DE', name: 'Deutsch (Deutschland)'},
    {code: 'fr', locale: 'en', name: 'French'},
    {code: 'x-klingon', locale: 'en', name: 'x-klingon'},
    {code: '', locale: 'en', name: ''},
    {code: 'not a tag', locale: 'en', name: 'not a tag'},
    {code: 'en', locale: undefined, name: 'English'},
  ];
  for (const c of cases) assert.equal(languageName(c.code, c.locale), c.name, c.code);
});
