import './styles/index.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { installErrorReporting, logStartup } from './app/log';

const scriptStart = performance.now();
installErrorReporting(window);

const rootElement = document.getElementById('root');
if (rootElement) {
  createRoot(rootElement).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  requestAnimationFrame(() => logStartup(scriptStart));
}
