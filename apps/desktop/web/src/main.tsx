import './styles/index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { installErrorReporting, logStartup } from './app/log';
import { followStoredTheme } from './app/page';

const scriptStart = performance.now();
installErrorReporting(window);
followStoredTheme();

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  requestAnimationFrame(() => logStartup(scriptStart));
}
