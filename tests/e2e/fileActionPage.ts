// What the file-action journeys do in the page: the file-operation dialog, the
// explorer's menus, dragging a row, and the vault as it is on disk.

import * as fs from 'node:fs';
import * as path from 'node:path';
import type * as Selenium from 'selenium-webdriver';
import type { AppUnderTest } from './harness';
import { row, selenium, waitUntil } from './page';

const { By, Key, until } = selenium;

export const exists = (app: AppUnderTest, name: string) => fs.existsSync(path.join(app.vault, name));

/** The vault's notes and folders as the test sees them on disk (the vault's own folder left out). */
export function vaultTree(root: string): string[] {
  const walk = (dir: string): string[] =>
    fs
      .readdirSync(path.join(root, dir), { withFileTypes: true })
      .filter((entry) => entry.name !== '.mirefolio')
      .flatMap((entry) => {
        const rel = dir === '' ? entry.name : `${dir}/${entry.name}`;
        return entry.isDirectory() ? [`${rel}/`, ...walk(rel)] : [rel];
      });
  return walk('').sort();
}

export async function dialogNamed(driver: Selenium.WebDriver, title: string): Promise<Selenium.WebElement> {
  return driver.wait(until.elementLocated(By.css(`[role="dialog"][aria-label="${title}"]`)), 10_000);
}

export async function dialogGone(driver: Selenium.WebDriver): Promise<void> {
  await waitUntil('the dialog to close', async () =>
    (await driver.findElements(By.css('[role="dialog"]'))).length === 0 ? true : undefined,
  );
}

/** Replaces the dialog's name (which has the focus) with the text, typed as a person types it. */
export async function typeName(dialog: Selenium.WebElement, text: string): Promise<void> {
  const field = await dialog.findElement(By.css('input[aria-label="이름"]'));
  const driver = dialog.getDriver();
  await driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(text).perform();
  await waitUntil(`the name ${text}`, async () => ((await field.getAttribute('value')) === text ? true : undefined), 5000);
}

export async function confirmButton(dialog: Selenium.WebElement): Promise<Selenium.WebElement> {
  return dialog.findElement(By.css('button[type="submit"]'));
}

/** Presses the confirm button once it reads the label. */
export async function confirmAs(dialog: Selenium.WebElement, label: string): Promise<void> {
  const button = await confirmButton(dialog);
  await waitUntil(`the confirm button to read ${label}`, async () =>
    (await button.getText()) === label && (await button.isEnabled()) ? true : undefined,
  );
  await button.click();
}

export async function chooseFolder(dialog: Selenium.WebElement, label: string): Promise<void> {
  const select = await dialog.findElement(By.xpath('.//label[span[normalize-space(.)="옮길 곳"]]//select'));
  await select.findElement(By.xpath(`.//option[normalize-space(.)=${JSON.stringify(label)}]`)).click();
}

export async function menuEntry(driver: Selenium.WebDriver, label: string): Promise<void> {
  const entry = await driver.wait(
    until.elementLocated(By.xpath(`//*[@role="menu"]//button[span[1][normalize-space(.)=${JSON.stringify(label)}]]`)),
    10_000,
  );
  await entry.click();
}

/**
 * Opens an element's context menu. The menu event is sent from the page: after the
 * driver's own right click the window takes no more non-ASCII typing from the driver,
 * and the journeys type Korean names next.
 */
export async function contextMenuOn(driver: Selenium.WebDriver, element: Selenium.WebElement): Promise<void> {
  await driver.executeScript(
    `const box = arguments[0].getBoundingClientRect();
     arguments[0].dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: box.left + 20, clientY: box.top + 5 }));`,
    element,
  );
}

/** Opens an explorer row's context menu. */
export async function rightClick(driver: Selenium.WebDriver, notePath: string): Promise<void> {
  await contextMenuOn(driver, await driver.wait(until.elementLocated(row(notePath)), 10_000));
}

/** The preview's paragraphs and rows, one a line ("" before there is one). */
export async function previewText(dialog: Selenium.WebElement): Promise<string> {
  return (await dialog
    .getDriver()
    .executeScript(
      `const box = arguments[0].querySelector('[data-mf-link-preview]');
       return box ? [...box.querySelectorAll('p, li')].map((el) => el.textContent).join('\\n') : '';`,
      dialog,
    )) as string;
}

/** What the page's own drag handlers see when a person drags one element onto another. */
export async function dragElement(
  driver: Selenium.WebDriver,
  source: Selenium.WebElement,
  target: Selenium.WebElement,
): Promise<void> {
  await driver.executeScript(
    `const [source, target] = arguments;
     const data = new DataTransfer();
     const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
     fire(source, 'dragstart');
     fire(target, 'dragenter');
     fire(target, 'dragover');
     fire(target, 'drop');
     fire(source, 'dragend');`,
    source,
    target,
  );
}

/** Drags one explorer row onto another. */
export async function dragRow(driver: Selenium.WebDriver, from: string, onto: string): Promise<void> {
  await dragElement(driver, await driver.findElement(row(from)), await driver.findElement(row(onto)));
}
